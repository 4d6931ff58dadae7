#include "gencode.h"

#include "codetab.h"
#include "global.h"
#include "insttype.h"
#include "readinst.h"
#include "reperror.h"

namespace {

// The branch target as an offset from the address behind the instruction, in
// wrapping 32-bit arithmetic over the whole program counter.
int32_t branchOffset(int32_t target, int32_t instructionLength) {
    return static_cast<int32_t>(static_cast<uint32_t>(target) - static_cast<uint32_t>(PC) -
                                static_cast<uint32_t>(instructionLength));
}

bool isPlainOperand(int16_t mode) {
    return mode == modeAbsolute || mode == modeLong || mode == modeDirect;
}

// A relative branch of `offsetBytes` (1 or 2) offset bytes behind its opcode,
// which stands in column 0 whatever plain operand form the target was written in.
int16_t generateBranch(int16_t opCode, int16_t mode, int32_t value, uint8_t* code, int16_t* length,
                       int16_t offsetBytes) {
    if (!isPlainOperand(mode)) return errIncorrectAddressingMode;
    if (assemblyPass == 2) {
        int32_t reach = offsetBytes == 1 ? 128 : 32768;
        int32_t offset = branchOffset(value, 1 + offsetBytes);
        if (offset < -reach || offset > reach - 1) return errOutOfRangeRelativeOffset;
        code[0] = codeTable[opCode][modeImplied];
        code[1] = static_cast<uint8_t>(offset);
        code[2] = static_cast<uint8_t>(offset >> 8);  // not counted for an 8-bit branch
    }
    *length = static_cast<int16_t>(1 + offsetBytes);
    return success;
}

int16_t generate8BitBranch(int16_t opCode, int16_t mode, int32_t value, uint8_t* code, int16_t* length) {
    return generateBranch(opCode, mode, value, code, length, 1);
}

int16_t generate16BitBranch(int16_t opCode, int16_t mode, int32_t value, uint8_t* code, int16_t* length) {
    return generateBranch(opCode, mode, value, code, length, 2);
}

int16_t generateImplied(int16_t opCode, uint8_t* code, int16_t* length) {
    uint8_t opcode = codeTable[opCode][modeImplied];
    if (opcode == noOpcode) return errIncorrectAddressingMode;
    code[0] = opcode;
    *length = 1;
    return success;
}

// Pass 2: checks the value against [lowest, highest] and stores the opcode
// with `operandBytes` bytes of the value, low byte first. Both passes store
// the length.
int16_t emitOperand(uint8_t opcode, int32_t value, int16_t operandBytes, int32_t lowest,
                    int32_t highest, uint8_t* code, int16_t* length) {
    if (assemblyPass == 2) {
        if (value < lowest || value > highest) return errOperandOverflow;
        code[0] = opcode;
        for (int16_t i = 0; i < operandBytes; ++i)
            code[1 + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    }
    *length = static_cast<int16_t>(1 + operandBytes);
    return success;
}

int16_t generateWordOperand(int16_t opCode, int16_t mode, int32_t value, uint8_t* code,
                            int16_t* length) {
    uint8_t opcode = codeTable[opCode][mode];
    if (opcode == noOpcode) return errIncorrectAddressingMode;
    // An address in the bank being assembled becomes its 16-bit offset.
    if (assemblyPass == 2 && (static_cast<uint32_t>(value) >> 16) == (static_cast<uint32_t>(PC) >> 16))
        value = static_cast<int32_t>(static_cast<uint32_t>(value) & 0xFF00FFFFu);
    return emitOperand(opcode, value, 2, -32768, 65535, code, length);
}

int16_t generateByteOperand(int16_t opCode, int16_t mode, int32_t value, uint8_t* code,
                            int16_t* length) {
    uint8_t opcode = codeTable[opCode][mode];
    if (opcode == noOpcode) {
        // Without a direct page form indexed by Y, E,Y is absolute indexed by Y.
        if (mode == modeDirectY) return generateWordOperand(opCode, modeAbsoluteY, value, code, length);
        return errIncorrectAddressingMode;
    }
    return emitOperand(opcode, value, 1, -128, 255, code, length);
}

int16_t generateLongOperand(int16_t opCode, int16_t mode, int32_t value, uint8_t* code,
                            int16_t* length) {
    uint8_t opcode = codeTable[opCode][mode];
    if (opcode == noOpcode) return errIncorrectAddressingMode;
    return emitOperand(opcode, value, 3, -8388608, 16777215, code, length);
}

enum BranchClass : uint8_t { notABranch, shortBranch, longBranch };

// The branch class of every mnemonic, worked out once from INSTTYPE's two
// tests, since generateCode asks for it on every instruction of both passes.
struct BranchClasses {
    uint8_t of[numberMnemonics];
    BranchClasses() {
        for (int16_t m = 0; m < numberMnemonics; ++m)
            of[m] = is8BitBranchInstruction(m) ? shortBranch : is16BitBranchInstruction(m) ? longBranch : notABranch;
    }
};
const BranchClasses branchClasses;

}  // namespace

int16_t generateCode(int16_t opCode, int16_t mode, int32_t value, uint8_t* codeBytes,
                     int16_t* codeLength) {
    uint8_t branch = notABranch;
    if (opCode >= 0 && opCode < numberMnemonics) branch = branchClasses.of[opCode];
    if (branch == shortBranch) return generate8BitBranch(opCode, mode, value, codeBytes, codeLength);
    if (branch == longBranch) return generate16BitBranch(opCode, mode, value, codeBytes, codeLength);
    switch (mode) {
    case modeImplied:
        return generateImplied(opCode, codeBytes, codeLength);
    case modeImmediate8:
    case modeDirect: case modeDirectX: case modeDirectY: case modeDirectIndirect:
    case modeDirectIndexedIndirect: case modeDirectIndirectY: case modeDirectIndirectLong:
    case modeDirectIndirectLongY: case modeStackRelative: case modeStackRelativeIndirectY:
        return generateByteOperand(opCode, mode, value, codeBytes, codeLength);
    case modeImmediate16: case modeAbsolute: case modeAbsoluteX: case modeAbsoluteY:
    case modeAbsoluteIndirect: case modeAbsoluteIndexedIndirect:
        return generateWordOperand(opCode, mode, value, codeBytes, codeLength);
    case modeLong: case modeLongX:
        return generateLongOperand(opCode, mode, value, codeBytes, codeLength);
    default:
        return errUnrecognisableLine;
    }
}
