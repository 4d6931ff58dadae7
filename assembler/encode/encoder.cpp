#include "encode/encoder.h"

#include <cstdint>

#include "core/errors.h"
#include "core/runstate.h"
#include "encode/branchclass.h"
#include "encode/opcodetable.h"
#include "line/mnemonics.h"

namespace {

// What each kind of operand takes, and what is done to the value first:
// data, so that one path encodes every instruction, whose kinds come in any
// order (a branch per kind would mostly be mispredicted).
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
    const Encoding e = encodingTable.of[opCode][mode];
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
