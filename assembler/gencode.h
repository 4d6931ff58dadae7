// GENCODE: turns a mnemonic, an addressing mode and a value into machine code.
#pragma once

#include <cstdint>

// Stores the instruction's length and, in pass 2, its bytes (opcode, then the
// operand low byte first) in codeBytes (4 bytes). Returns 34, 2 (pass 2: value
// out of range), 7 (no such mode for the mnemonic), 8 (pass 2: branch target
// out of reach) or 13 (mode above 19). Reads assemblyPass and PC.
int16_t generateCode(int16_t opCode, int16_t mode, int32_t value, uint8_t* codeBytes,
                     int16_t* codeLength);
