// MNEMONICS: recognises the instruction mnemonic at the scan position.
#pragma once

#include <cstdint>

constexpr int16_t numberMnemonics = 91;
constexpr int16_t opCodeNothing = 91;     // only a comment or nothing is left
constexpr int16_t opCodeNoMnemonic = 92;  // the text is not a mnemonic

// What kind of relative branch a mnemonic is: the encoder and the
// explanation both read it from the mnemonic's row.
enum BranchClass : uint8_t {
    notABranch,
    shortBranch,  // an 8-bit offset: bcc bcs beq bmi bne bpl bra bvc bvs
    longBranch,   // a 16-bit offset: brl, per
};

struct Mnemonic {
    char name[4];
    BranchClass branch;
};

// The 91 mnemonics in ascending order; the index is the mnemonic index and
// the row of codeTable. Must stay sorted: the position of a name is its
// index, and getOpCode's look-up table is built from this one.
extern const Mnemonic mnemonics[numberMnemonics];

struct Scanner;

// Skips white space; returns 91 at the end of the line or a ";", the index of
// a three-letter mnemonic (any case) followed by a blank, tab, line feed,
// "." , ";" or the end (pointer after the letters), or 92 for anything else
// (pointer may have moved up to three characters).
int16_t getOpCode(Scanner& scanner);
