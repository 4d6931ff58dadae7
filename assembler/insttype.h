// INSTTYPE: the two classes of relative branch, as the branch column of the
// mnemonic table (READINST) gives them.
#pragma once

#include <cstdint>

// 1 for the nine 8-bit relative branches (bcc bcs beq bmi bne bpl bra bvc
// bvs), else 0 (also for a number that is no mnemonic index).
int16_t is8BitBranchInstruction(int16_t opCode);

// 1 for "brl" (12) and "per" (44), which take a 16-bit relative offset, else 0.
int16_t is16BitBranchInstruction(int16_t opCode);
