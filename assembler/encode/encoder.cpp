#include "encode/encoder.h"

#include <cstdint>

#include "core/errors.h"
#include "core/runstate.h"
#include "encode/branchclass.h"
#include "encode/opcodetable.h"
#include "line/mnemonics.h"

namespace {

// The operand bytes of each addressing mode.
constexpr int16_t operandBytesOf[numberModes] = {
    0,           // implied
    1, 2,        // immediate 8 and 16 bits
    2, 2, 2,     // absolute, ,X and ,Y
    2, 2,        // (absolute) and (absolute,X)
    3, 3,        // long and long,X
    1, 1, 1,     // direct, ,X and ,Y
    1, 1, 1,     // (direct), (direct,X) and (direct),Y
    1, 1,        // [direct] and [direct],Y
    1, 1,        // stack relative and (stack relative),Y
};

// What the bytes behind an opcode hold: an operand of 0 to 3 bytes, or the
// offset of a relative branch of 1 or 2 bytes. The values each takes, and
// what is done to the value first, are data: one path encodes every
// instruction, whose kinds come in any order (a branch per kind would mostly
// be mispredicted).
enum OperandKind : uint8_t { operand0, operand1, operand2, operand3, shortOffset, longOffset, numberKinds };
struct KindRule {
    int32_t lowest, highest;  // the values the bytes take (for an offset: its reach)
    uint32_t sameBankMask;    // an address in the bank being assembled loses its bank byte
    uint32_t relativeMask;    // the value becomes an offset from the address behind the instruction
};
constexpr KindRule kindRules[numberKinds] = {
    {lowestValueOf[0], highestValueOf[0], 0, 0},
    {lowestValueOf[1], highestValueOf[1], 0, 0},
    {lowestValueOf[2], highestValueOf[2], 0x00FF0000u, 0},
    {lowestValueOf[3], highestValueOf[3], 0, 0},
    {-branchReach(1), branchReach(1) - 1, 0, ~0u},
    {-branchReach(2), branchReach(2) - 1, 0, ~0u},
};

// An instruction of one mnemonic in one addressing mode as it is encoded:
// its opcode, its length (0: the mnemonic has no such form) and its
// operand's kind. Made from the opcode table and the branch classes once,
// before the program runs: a relative branch takes a plain operand (absolute,
// long or direct) and has its opcode in the implied column; E,Y without a
// direct page form is absolute indexed by Y.
struct Encoding {
    uint8_t opcode;
    uint8_t length;
    uint8_t kind;
};
struct EncodingTable {
    Encoding of[numberMnemonics][numberModes];
    EncodingTable() {
        for (int16_t op = 0; op < numberMnemonics; ++op) {
            const BranchClass branch = branchClassOf(op);
            for (int16_t mode = 0; mode < numberModes; ++mode) {
                Encoding& e = of[op][mode];
                e = Encoding{noOpcode, 0, operand0};
                if (branch != notABranch) {
                    if (mode == modeAbsolute || mode == modeLong || mode == modeDirect) {
                        const bool isShort = branch == shortBranch;
                        e = Encoding{codeTable[op][modeImplied], static_cast<uint8_t>(isShort ? 2 : 3),
                                     static_cast<uint8_t>(isShort ? shortOffset : longOffset)};
                    }
                    continue;
                }
                int16_t form = mode;
                if (codeTable[op][form] == noOpcode && form == modeDirectY) form = modeAbsoluteY;
                if (codeTable[op][form] == noOpcode) continue;
                const int16_t bytes = operandBytesOf[form];
                e = Encoding{codeTable[op][form], static_cast<uint8_t>(1 + bytes), static_cast<uint8_t>(bytes)};
            }
        }
    }
};
const EncodingTable encodings;

}  // namespace

int16_t operandBytes(int16_t opCode, int16_t mode) {
    const BranchClass branch = mnemonics[opCode].branch;
    if (branch == shortBranch) return 1;
    if (branch == longBranch) return 2;
    if (mode == modeDirectY && codeTable[opCode][modeDirectY] == noOpcode) mode = modeAbsoluteY;
    return operandBytesOf[mode];
}

ErrorCode generateCode(int16_t assemblyPass, int16_t opCode, int16_t mode, int32_t value, uint8_t* codeBytes,
                     int16_t* codeLength) {
    if (static_cast<uint16_t>(mode) >= numberModes)
        return branchClassOf(opCode) == notABranch ? errUnrecognisableLine : errIncorrectAddressingMode;
    const Encoding e = encodings.of[opCode][mode];
    if (e.length == 0) return errIncorrectAddressingMode;
    if (assemblyPass == 2) {
        const KindRule& rule = kindRules[e.kind];
        const uint32_t pc = static_cast<uint32_t>(run.PC);
        uint32_t v = static_cast<uint32_t>(value);
        // Masks rather than branches: whether they apply varies from line to line.
        const uint32_t sameBank = (v >> 16) == (pc >> 16);
        v &= ~(rule.sameBankMask & (0u - sameBank));
        // A branch target as an offset from the address behind the
        // instruction, in wrapping 32-bit arithmetic over the whole counter.
        v -= (pc + e.length) & rule.relativeMask;
        const int32_t operand = static_cast<int32_t>(v);
        if (operand < rule.lowest || operand > rule.highest)
            return rule.relativeMask ? errOutOfRangeRelativeOffset : errOperandOverflow;
        // Three value bytes, low first, of which the length counts the operand's.
        codeBytes[0] = e.opcode;
        codeBytes[1] = static_cast<uint8_t>(v);
        codeBytes[2] = static_cast<uint8_t>(v >> 8);
        codeBytes[3] = static_cast<uint8_t>(v >> 16);
    }
    *codeLength = e.length;
    return success;
}
