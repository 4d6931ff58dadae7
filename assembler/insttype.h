// INSTTYPE: the two classes of relative branch.
#pragma once

#include <cstdint>

// The nine 8-bit relative branches (bcc bcs beq bmi bne bpl bra bvc bvs), by
// mnemonic index. Must stay sorted: it is searched by binary search.
constexpr int numberShortBranches = 9;
extern const int16_t shortBranches[numberShortBranches];

// 1 for the nine 8-bit relative branches, else 0.
int16_t is8BitBranchInstruction(int16_t opCode);

// 1 for "brl" (12) and "per" (44), which take a 16-bit relative offset, else 0.
int16_t is16BitBranchInstruction(int16_t opCode);
