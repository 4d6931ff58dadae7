#include "encode/encoder.h"

#include <cstdint>

#include "core/errors.h"
#include "core/runstate.h"
#include "encode/branchclass.h"
#include "encode/opcodetable.h"
#include "line/mnemonics.h"

namespace {

bool isPlainOperand(int16_t mode) {
    return mode == modeAbsolute || mode == modeLong || mode == modeDirect;
}

// A relative branch of `offsetBytes` (1 or 2) offset bytes behind its opcode,
// which stands in column 0 whatever plain operand form the target was written in.
ErrorCode generateBranch(int16_t assemblyPass, int16_t opCode, int16_t mode, int32_t value, uint8_t* code, int16_t* length,
                       int16_t offsetBytes) {
    if (!isPlainOperand(mode)) return errIncorrectAddressingMode;
    if (assemblyPass == 2) {
        int32_t reach = branchReach(offsetBytes);
        int32_t offset = branchOffset(value, run.PC, 1 + offsetBytes);
        if (offset < -reach || offset > reach - 1) return errOutOfRangeRelativeOffset;
        code[0] = codeTable[opCode][modeImplied];
        code[1] = static_cast<uint8_t>(offset);
        code[2] = static_cast<uint8_t>(offset >> 8);  // not counted for an 8-bit branch
    }
    *length = static_cast<int16_t>(1 + offsetBytes);
    return success;
}


// The operand bytes of each addressing mode.
const int16_t operandBytesOf[numberModes] = {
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
}  // namespace

int16_t operandBytes(int16_t opCode, int16_t mode) {
    BranchClass branch = mnemonics[opCode].branch;
    if (branch == shortBranch) return 1;
    if (branch == longBranch) return 2;
    if (mode == modeDirectY && codeTable[opCode][modeDirectY] == noOpcode) mode = modeAbsoluteY;
    return operandBytesOf[mode];
}

ErrorCode generateCode(int16_t assemblyPass, int16_t opCode, int16_t mode, int32_t value, uint8_t* codeBytes,
                     int16_t* codeLength) {
    BranchClass branch = branchClassOf(opCode);
    if (branch == shortBranch) return generateBranch(assemblyPass, opCode, mode, value, codeBytes, codeLength, 1);
    if (branch == longBranch) return generateBranch(assemblyPass, opCode, mode, value, codeBytes, codeLength, 2);
    if (mode < 0 || mode >= numberModes) return errUnrecognisableLine;

    // One path for every mode, its operand size taken from a table: the modes
    // come in any order, and a branch per mode would mostly be mispredicted.
    uint8_t opcode = codeTable[opCode][mode];
    if (opcode == noOpcode) {
        // Without a direct page form indexed by Y, E,Y is absolute indexed by Y.
        if (mode == modeDirectY) {
            mode = modeAbsoluteY;
            opcode = codeTable[opCode][mode];
        }
        if (opcode == noOpcode) return errIncorrectAddressingMode;
    }
    int16_t operandBytes = operandBytesOf[mode];
    if (assemblyPass == 2) {
        // An address in the bank being assembled becomes its 16-bit offset
        // (a mask rather than a branch: whether it applies varies).
        uint32_t sameBank = (static_cast<uint32_t>(value) >> 16) == (static_cast<uint32_t>(run.PC) >> 16);
        uint32_t reduce = sameBank & static_cast<uint32_t>(operandBytes == 2);
        value = static_cast<int32_t>(static_cast<uint32_t>(value) & ~(reduce * 0x00FF0000u));
        if (value < lowestValueOf[operandBytes] || value > highestValueOf[operandBytes]) return errOperandOverflow;
        // Three value bytes, low first, of which the length counts the operand's.
        codeBytes[0] = opcode;
        uint32_t operand = static_cast<uint32_t>(value);
        codeBytes[1] = static_cast<uint8_t>(operand);
        codeBytes[2] = static_cast<uint8_t>(operand >> 8);
        codeBytes[3] = static_cast<uint8_t>(operand >> 16);
    }
    *codeLength = static_cast<int16_t>(1 + operandBytes);
    return success;
}
