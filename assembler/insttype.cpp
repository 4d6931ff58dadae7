/*
 * Classifies relative branches by looking up the mnemonic table.
 */
#include "insttype.h"

#include "readinst.h"

namespace {

// The range test comes first, so 91 or -1 never indexes mnemonics.
BranchClass branchClassOf(int16_t opCode) {
    return opCode >= 0 && opCode < numberMnemonics ? mnemonics[opCode].branch : notABranch;
}

}  // namespace

bool is8BitBranchInstruction(int16_t opCode) { return branchClassOf(opCode) == shortBranch; }

bool is16BitBranchInstruction(int16_t opCode) { return branchClassOf(opCode) == longBranch; }
