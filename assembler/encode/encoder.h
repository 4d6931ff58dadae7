// ENCODER: turns a mnemonic, an addressing mode and a value into machine code.
#pragma once

#include <cstdint>

#include "core/errors.h"

// The facts of the encoding that the explanation of its errors reads too.

// The operand bytes of an instruction of `opCode` (a mnemonic index) in
// `mode` (a mode it has) as the encoder gives them: for a relative branch
// its offset bytes; E,Y without a direct page form is absolute indexed by Y.
int16_t operandBytes(int16_t opCode, int16_t mode);

// The values that 1, 2 or 3 operand bytes hold, signed or unsigned; the data
// words dc.b, dc.w and dc.l take the same.
constexpr int32_t lowestValueOf[4] = {INT32_MIN, -128, -32768, -8388608};
constexpr int32_t highestValueOf[4] = {INT32_MAX, 255, 65535, 16777215};

// The reach of a relative branch with `offsetBytes` (1 or 2) offset bytes:
// offsets from -reach to reach - 1.
constexpr int32_t branchReach(int16_t offsetBytes) { return offsetBytes == 1 ? 128 : 32768; }

// The branch target as an offset from the address behind the instruction
// (`length` bytes at `pc`), in wrapping 32-bit arithmetic over the whole
// program counter.
inline int32_t branchOffset(int32_t target, int32_t pc, int32_t length) {
    return static_cast<int32_t>(static_cast<uint32_t>(target) - static_cast<uint32_t>(pc) -
                                static_cast<uint32_t>(length));
}

// Stores the instruction's length and, in pass 2, its bytes (opcode, then the
// operand low byte first) in codeBytes (4 bytes). Returns success,
// errOperandOverflow (pass 2: value out of range), errIncorrectAddressingMode
// (no such mode for the mnemonic), errOutOfRangeRelativeOffset (pass 2:
// branch target out of reach) or errUnrecognisableLine (mode above 19), in
// pass `assemblyPass` (1 or 2). Reads PC.
ErrorCode generateCode(int16_t assemblyPass, int16_t opCode, int16_t mode, int32_t value, uint8_t* codeBytes,
                     int16_t* codeLength);
