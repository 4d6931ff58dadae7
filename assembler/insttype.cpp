/*
 * Sorts mnemonic indexes into branch classes, by binary search for the short ones and by direct
 * comparison for the long ones.
 */
#include "insttype.h"

const int16_t shortBranches[numberShortBranches] = {3, 4, 5, 7, 8, 9, 10, 13, 14};

int16_t is8BitBranchInstruction(int16_t opCode) {
    // Index 6, for example, is compared with 8, 4, 5 and 7, after which low passes high and the
    // answer is 0.
    int low = 0, high = numberShortBranches - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        if (shortBranches[middle] == opCode) return 1;
        if (shortBranches[middle] < opCode) low = middle + 1;
        else high = middle - 1;
    }
    return 0;
}

int16_t is16BitBranchInstruction(int16_t opCode) { return opCode == 12 || opCode == 44; }
