// BRANCHCLASS: the two classes of relative branch, as the branch column of the
// mnemonic table (MNEMONICS) gives them.
#pragma once

#include <cstdint>

#include "line/mnemonics.h"

// The branch class of opCode; notABranch for a number that is no mnemonic
// index. Inline: the encoder asks it for every instruction of both passes.
inline BranchClass branchClassOf(int16_t opCode) {
    return opCode >= 0 && opCode < numberMnemonics ? mnemonics[opCode].branch : notABranch;
}

// Whether opCode is one of the nine 8-bit relative branches (bcc bcs beq bmi
// bne bpl bra bvc bvs); false for a number that is no mnemonic index.
bool is8BitBranchInstruction(int16_t opCode);

// Whether opCode is "brl" (12) or "per" (44), which take a 16-bit relative
// offset.
bool is16BitBranchInstruction(int16_t opCode);
