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
// index, and getOpCode's look-up table is built from this one, as the
// encoder's table of each mnemonic's forms is.
inline constexpr Mnemonic mnemonics[numberMnemonics] = {
    {"adc", notABranch}, {"and", notABranch}, {"asl", notABranch}, {"bcc", shortBranch},
    {"bcs", shortBranch}, {"beq", shortBranch}, {"bit", notABranch}, {"bmi", shortBranch},
    {"bne", shortBranch}, {"bpl", shortBranch}, {"bra", shortBranch}, {"brk", notABranch},
    {"brl", longBranch}, {"bvc", shortBranch}, {"bvs", shortBranch}, {"clc", notABranch},
    {"cld", notABranch}, {"cli", notABranch}, {"clv", notABranch}, {"cmp", notABranch},
    {"cop", notABranch}, {"cpx", notABranch}, {"cpy", notABranch}, {"dec", notABranch},
    {"dex", notABranch}, {"dey", notABranch}, {"eor", notABranch}, {"inc", notABranch},
    {"inx", notABranch}, {"iny", notABranch}, {"jml", notABranch}, {"jmp", notABranch},
    {"jsl", notABranch}, {"jsr", notABranch}, {"lda", notABranch}, {"ldx", notABranch},
    {"ldy", notABranch}, {"lsr", notABranch}, {"mvn", notABranch}, {"mvp", notABranch},
    {"nop", notABranch}, {"ora", notABranch}, {"pea", notABranch}, {"pei", notABranch},
    {"per", longBranch}, {"pha", notABranch}, {"phb", notABranch}, {"phd", notABranch},
    {"phk", notABranch}, {"php", notABranch}, {"phx", notABranch}, {"phy", notABranch},
    {"pla", notABranch}, {"plb", notABranch}, {"pld", notABranch}, {"plp", notABranch},
    {"plx", notABranch}, {"ply", notABranch}, {"rep", notABranch}, {"rol", notABranch},
    {"ror", notABranch}, {"rti", notABranch}, {"rtl", notABranch}, {"rts", notABranch},
    {"sbc", notABranch}, {"sec", notABranch}, {"sed", notABranch}, {"sei", notABranch},
    {"sep", notABranch}, {"sta", notABranch}, {"stp", notABranch}, {"stx", notABranch},
    {"sty", notABranch}, {"stz", notABranch}, {"tax", notABranch}, {"tay", notABranch},
    {"tcd", notABranch}, {"tcs", notABranch}, {"tdc", notABranch}, {"trb", notABranch},
    {"tsb", notABranch}, {"tsc", notABranch}, {"tsx", notABranch}, {"txa", notABranch},
    {"txs", notABranch}, {"txy", notABranch}, {"tya", notABranch}, {"tyx", notABranch},
    {"wai", notABranch}, {"xba", notABranch}, {"xce", notABranch},
};

struct Scanner;

// Skips white space; returns 91 at the end of the line or a ";", the index of
// a three-letter mnemonic (any case) followed by a blank, tab, line feed,
// "." , ";" or the end (pointer after the letters), or 92 for anything else
// (pointer may have moved up to three characters).
int16_t getOpCode(Scanner& scanner);
