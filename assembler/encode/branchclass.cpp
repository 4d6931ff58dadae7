/*
 * Tests a mnemonic's branch class; an index outside the table matches neither.
 */
#include "encode/branchclass.h"

bool is8BitBranchInstruction(int16_t opCode) { return branchClassOf(opCode) == shortBranch; }

bool is16BitBranchInstruction(int16_t opCode) { return branchClassOf(opCode) == longBranch; }
