// The opcode table, checked against an assembler we did not write: one line
// for every mnemonic and addressing mode that has an opcode, assembled by
// quelm and, written in its own notation, by 64tass; the bytes must agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "asmtest.h"

namespace {

using asmtest::Workspace;

// Holds a grid of 65816 opcodes, turns each filled cell into source lines in two notations and
// compares the bytes that quelm and 64tass make of them. A running number k drives the generation:
// operandValue takes the operand from it, and valueText, mnemonicText and writeCell take the
// spelling, so the lines are the same in every run. buildLines collects the lines in table order
// and then resolves the branch targets, which needs the full list. The main test first holds the
// 64tass bytes against the grid, and only then measures quelm by them.
constexpr int ____ = -1;  // no opcode in this mode

// Sizes both kMnemonics and kOpcodes, so a new mnemonic goes into both arrays at the same index. A
// count above the number of names would leave null pointers at the end, which std::string must not
// be given.
constexpr int kMnemonicCount = 91;
const char* const kMnemonics[kMnemonicCount] = {
    "adc", "and", "asl", "bcc", "bcs", "beq", "bit", "bmi", "bne", "bpl", "bra", "brk", "brl",
    "bvc", "bvs", "clc", "cld", "cli", "clv", "cmp", "cop", "cpx", "cpy", "dec", "dex", "dey",
    "eor", "inc", "inx", "iny", "jml", "jmp", "jsl", "jsr", "lda", "ldx", "ldy", "lsr", "mvn",
    "mvp", "nop", "ora", "pea", "pei", "per", "pha", "phb", "phd", "phk", "php", "phx", "phy",
    "pla", "plb", "pld", "plp", "plx", "ply", "rep", "rol", "ror", "rti", "rtl", "rts", "sbc",
    "sec", "sed", "sei", "sep", "sta", "stp", "stx", "sty", "stz", "tax", "tay", "tcd", "tcs",
    "tdc", "trb", "tsb", "tsc", "tsx", "txa", "txs", "txy", "tya", "tyx", "wai", "xba", "xce",
};

// Row = mnemonic, column = addressing mode:
//  0 implied/accumulator/branch  1 #8-bit  2 #16-bit  3 abs  4 abs,X  5 abs,Y
//  6 (abs)  7 (abs),X  8 long  9 long,X  10 dp  11 dp,X  12 dp,Y  13 (dp)
// 14 (dp,X)  15 (dp),Y  16 [dp]  17 [dp],Y  18 sr,S  19 (sr,S),Y
enum Mode {
    // The order is the column order of kOpcodes, and operandBytes relies on it too: it tells
    // operand sizes by comparing positions, so a mode moved or inserted elsewhere changes lengths
    // without a compile error. kModeCount comes last and is therefore the number of columns, 20.
    implied, immediate8, immediate16, absolute, absoluteX, absoluteY, absoluteIndirect, absoluteIndexedIndirect,
    absoluteLong, absoluteLongX, direct, directX, directY, directIndirect, directIndexedIndirect, directIndirectY,
    directIndirectLong, directIndirectLongY, stackRelative, stackRelativeIndirectY, kModeCount
};
// Each row is written out to its full width because C++ fills missing entries with 0, and 0x00 is
// a real opcode (brk); that is also why an empty cell is -1. Some instructions sit in the column
// whose operand has the same size or shape: brk and cop under #8-bit, mvn and mvp under #16-bit,
// pea under abs, pei under (dp), brl and per under column 0.
const int kOpcodes[kMnemonicCount][kModeCount] = {
    {____, 0x69, 0x69, 0x6D, 0x7D, 0x79, ____, ____, 0x6F, 0x7F, 0x65, 0x75, ____, 0x72, 0x61, 0x71, 0x67, 0x77, 0x63, 0x73},  //  0 adc
    {____, 0x29, 0x29, 0x2D, 0x3D, 0x39, ____, ____, 0x2F, 0x3F, 0x25, 0x35, ____, 0x32, 0x21, 0x31, 0x27, 0x37, 0x23, 0x33},  //  1 and
    {0x0A, ____, ____, 0x0E, 0x1E, ____, ____, ____, ____, ____, 0x06, 0x16, ____, ____, ____, ____, ____, ____, ____, ____},  //  2 asl
    {0x90, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  //  3 bcc
    {0xB0, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  //  4 bcs
    {0xF0, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  //  5 beq
    {____, 0x89, 0x89, 0x2C, 0x3C, ____, ____, ____, ____, ____, 0x24, 0x34, ____, ____, ____, ____, ____, ____, ____, ____},  //  6 bit
    {0x30, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  //  7 bmi
    {0xD0, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  //  8 bne
    {0x10, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  //  9 bpl
    {0x80, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 10 bra
    {____, 0x00, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 11 brk
    {0x82, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 12 brl
    {0x50, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 13 bvc
    {0x70, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 14 bvs
    {0x18, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 15 clc
    {0xD8, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 16 cld
    {0x58, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 17 cli
    {0xB8, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 18 clv
    {____, 0xC9, 0xC9, 0xCD, 0xDD, 0xD9, ____, ____, 0xCF, 0xDF, 0xC5, 0xD5, ____, 0xD2, 0xC1, 0xD1, 0xC7, 0xD7, 0xC3, 0xD3},  // 19 cmp
    {____, 0x02, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 20 cop
    {____, 0xE0, 0xE0, 0xEC, ____, ____, ____, ____, ____, ____, 0xE4, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 21 cpx
    {____, 0xC0, 0xC0, 0xCC, ____, ____, ____, ____, ____, ____, 0xC4, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 22 cpy
    {0x3A, ____, ____, 0xCE, 0xDE, ____, ____, ____, ____, ____, 0xC6, 0xD6, ____, ____, ____, ____, ____, ____, ____, ____},  // 23 dec
    {0xCA, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 24 dex
    {0x88, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 25 dey
    {____, 0x49, 0x49, 0x4D, 0x5D, 0x59, ____, ____, 0x4F, 0x5F, 0x45, 0x55, ____, 0x52, 0x41, 0x51, 0x47, 0x57, 0x43, 0x53},  // 26 eor
    {0x1A, ____, ____, 0xEE, 0xFE, ____, ____, ____, ____, ____, 0xE6, 0xF6, ____, ____, ____, ____, ____, ____, ____, ____},  // 27 inc
    {0xE8, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 28 inx
    {0xC8, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 29 iny
    {____, ____, ____, ____, ____, ____, 0xDC, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 30 jml
    {____, ____, ____, 0x4C, ____, ____, 0x6C, 0x7C, 0x5C, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 31 jmp
    {____, ____, ____, ____, ____, ____, ____, ____, 0x22, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 32 jsl
    {____, ____, ____, 0x20, ____, ____, ____, 0xFC, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 33 jsr
    {____, 0xA9, 0xA9, 0xAD, 0xBD, 0xB9, ____, ____, 0xAF, 0xBF, 0xA5, 0xB5, ____, 0xB2, 0xA1, 0xB1, 0xA7, 0xB7, 0xA3, 0xB3},  // 34 lda
    {____, 0xA2, 0xA2, 0xAE, ____, 0xBE, ____, ____, ____, ____, 0xA6, ____, 0xB6, ____, ____, ____, ____, ____, ____, ____},  // 35 ldx
    {____, 0xA0, 0xA0, 0xAC, 0xBC, ____, ____, ____, ____, ____, 0xA4, 0xB4, ____, ____, ____, ____, ____, ____, ____, ____},  // 36 ldy
    {0x4A, ____, ____, 0x4E, 0x5E, ____, ____, ____, ____, ____, 0x46, 0x56, ____, ____, ____, ____, ____, ____, ____, ____},  // 37 lsr
    {____, ____, 0x54, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 38 mvn
    {____, ____, 0x44, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 39 mvp
    {0xEA, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 40 nop
    {____, 0x09, 0x09, 0x0D, 0x1D, 0x19, ____, ____, 0x0F, 0x1F, 0x05, 0x15, ____, 0x12, 0x01, 0x11, 0x07, 0x17, 0x03, 0x13},  // 41 ora
    {____, ____, ____, 0xF4, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 42 pea
    {____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, 0xD4, ____, ____, ____, ____, ____, ____},  // 43 pei
    {0x62, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 44 per
    {0x48, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 45 pha
    {0x8B, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 46 phb
    {0x0B, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 47 phd
    {0x4B, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 48 phk
    {0x08, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 49 php
    {0xDA, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 50 phx
    {0x5A, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 51 phy
    {0x68, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 52 pla
    {0xAB, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 53 plb
    {0x2B, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 54 pld
    {0x28, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 55 plp
    {0xFA, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 56 plx
    {0x7A, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 57 ply
    {____, 0xC2, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 58 rep
    {0x2A, ____, ____, 0x2E, 0x3E, ____, ____, ____, ____, ____, 0x26, 0x36, ____, ____, ____, ____, ____, ____, ____, ____},  // 59 rol
    {0x6A, ____, ____, 0x6E, 0x7E, ____, ____, ____, ____, ____, 0x66, 0x76, ____, ____, ____, ____, ____, ____, ____, ____},  // 60 ror
    {0x40, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 61 rti
    {0x6B, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 62 rtl
    {0x60, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 63 rts
    {____, 0xE9, 0xE9, 0xED, 0xFD, 0xF9, ____, ____, 0xEF, 0xFF, 0xE5, 0xF5, ____, 0xF2, 0xE1, 0xF1, 0xE7, 0xF7, 0xE3, 0xF3},  // 64 sbc
    {0x38, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 65 sec
    {0xF8, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 66 sed
    {0x78, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 67 sei
    {____, 0xE2, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 68 sep
    {____, ____, ____, 0x8D, 0x9D, 0x99, ____, ____, 0x8F, 0x9F, 0x85, 0x95, ____, 0x92, 0x81, 0x91, 0x87, 0x97, 0x83, 0x93},  // 69 sta
    {0xDB, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 70 stp
    {____, ____, ____, 0x8E, ____, ____, ____, ____, ____, ____, 0x86, ____, 0x96, ____, ____, ____, ____, ____, ____, ____},  // 71 stx
    {____, ____, ____, 0x8C, ____, ____, ____, ____, ____, ____, 0x84, 0x94, ____, ____, ____, ____, ____, ____, ____, ____},  // 72 sty
    {____, ____, ____, 0x9C, 0x9E, ____, ____, ____, ____, ____, 0x64, 0x74, ____, ____, ____, ____, ____, ____, ____, ____},  // 73 stz
    {0xAA, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 74 tax
    {0xA8, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 75 tay
    {0x5B, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 76 tcd
    {0x1B, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 77 tcs
    {0x7B, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 78 tdc
    {____, ____, ____, 0x1C, ____, ____, ____, ____, ____, ____, 0x14, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 79 trb
    {____, ____, ____, 0x0C, ____, ____, ____, ____, ____, ____, 0x04, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 80 tsb
    {0x3B, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 81 tsc
    {0xBA, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 82 tsx
    {0x8A, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 83 txa
    {0x9A, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 84 txs
    {0x9B, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 85 txy
    {0x98, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 86 tya
    {0xBB, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 87 tyx
    {0xCB, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 88 wai
    {0xEB, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 89 xba
    {0xFB, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____, ____},  // 90 xce
};

// Whether a row is one of the mnemonics named.
bool isOneOf(int row, std::initializer_list<const char*> names) {
    // The name is compared as a std::string, since == on two char pointers would compare addresses
    // and not letters.
    for (const char* name : names)
        if (std::string(kMnemonics[row]) == name) return true;
    return false;
}

// These share column 0 with the implied instructions but take a label and a one-byte offset, so
// buildLines has to pick them out by name.
bool isShortBranch(int row) { return isOneOf(row, {"bcc", "bcs", "beq", "bmi", "bne", "bpl", "bra", "bvc", "bvs"}); }
// per pushes an address rather than jumping, but it is encoded like brl: opcode plus a 16-bit
// offset from the next instruction, three bytes in all.
bool isLongBranch(int row) { return isOneOf(row, {"brl", "per"}); }

// Gives the operand size by column, without the opcode byte. The answer 0 for implied does not
// hold for branches, whose length buildLines sets itself.
int operandBytes(int mode) {
    if (mode == implied) return 0;
    // The test for direct and above must come before the next one only in meaning, not in effect:
    // columns 10 to 19 all take one byte, be it a direct page address or a stack offset.
    if (mode == immediate8 || mode >= direct) return 1;
    // With column 0, column 1 and columns 10 to 19 gone, this leaves 2 to 7 for two bytes, and 8
    // and 9 for the three-byte long addresses.
    if (mode <= absoluteIndexedIndirect) return 2;
    return 3;
}

std::string hexText(long value) {
    char b[16];
    std::snprintf(b, sizeof b, "$%lX", value);
    return b;
}

// Walks from bit 23 down, so it covers the widest operand, 24 bits; higher bits would be dropped.
std::string binaryText(long value) {
    std::string s;
    // Leading zeros are skipped as long as s is empty; after the first 1 each bit is written. 0x36
    // gives %110110.
    for (long bit = 1L << 23; bit; bit >>= 1)
        if (!s.empty() || (value & bit)) s += (value & bit) ? '1' : '0';
    // Zero never sets a bit and would leave a bare percent sign, hence the explicit 0.
    return "%" + (s.empty() ? std::string("0") : s);
}

// The same value written four ways, so that every constant reader takes part.
std::string valueText(long value, int variant) {
    // The variant picks upper-case hex, lower-case hex, decimal or binary. For 0x2F these are $2F,
    // $2f, 47 and %101111.
    switch (variant % 4) {
    case 0: return hexText(value);
    case 1: {
        std::string s = hexText(value);
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF, and plain char may be signed.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    case 2: return std::to_string(value);
    default: return binaryText(value);
    }
}

// Cycles through three spellings to show that quelm ignores the case of mnemonics: adc, ADC and
// Adc for variants 0, 1 and 2. The cycle of 3 against the cycle of 4 in valueText makes the pairs
// of spelling and number format change from cell to cell.
std::string mnemonicText(int row, int variant) {
    std::string m = kMnemonics[row];
    if (variant % 3 == 1) {
        for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    } else if (variant % 3 == 2) {
        m[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(m[0])));
    }
    return m;
}

// One instruction in both notations with the bytes it must give. The test puts the labels in
// front, and for branches it also appends the target label to both texts.
struct Line {
    std::string quelm;  // quelm's notation, without label
    std::string peer;   // 64tass notation, without label
    int opcode;         // expected first byte
    int length;         // expected byte count
    // Stays -1 for lines that are not branches. Inside buildLines it first holds a coded distance,
    // and on return a line index of 0 or more.
    int target = -1;    // for branches: index of the target line
    std::string what;   // for messages
};

// quelm's and 64tass's notation of one cell with an operand value.
void writeCell(int row, int mode, long v, int k, Line& line) {
    // quelm's text varies with k in letter case, size suffix and number format. The peer's text
    // keeps one plain spelling, so that a difference in the bytes points to how quelm read its
    // line.
    std::string m = mnemonicText(row, k);
    std::string peer = kMnemonics[row];
    // The case of suffixes and register names follows the parity of k, independently of the
    // mnemonic, so mixed lines such as ADC with .b occur as well.
    std::string sizeB = k % 2 ? ".B" : ".b";
    std::string sizeW = k % 2 ? ".W" : ".w";
    std::string sizeL = k % 2 ? ".L" : ".l";
    std::string x = k % 2 ? "X" : "x";
    std::string y = k % 2 ? "Y" : "y";
    std::string s = k % 2 ? "S" : "s";
    std::string q = valueText(v, k);
    std::string p = hexText(v);
    std::string qo, po;
    switch (mode) {
    // Branches do not come here; buildLines writes them itself. What is left in column 0 has no
    // operand text in quelm's notation.
    case implied:
        qo = m;
        // The accumulator forms, which the peer writes with "a".
        po = isOneOf(row, {"asl", "dec", "inc", "lsr", "rol", "ror"}) ? peer + " a" : peer;
        break;
    case immediate8:
    case immediate16: {
        // Some immediates as expressions, evaluated left to right by quelm and
        // written fully parenthesised for the peer.
        std::string qe = q, pe = p;
        // v >= 3 keeps the quotient at 1 or more. Cell 60 is cmp with a 16-bit immediate and v =
        // 0xACCF = 44239: a = 14746 = 0x399A and b = 1, which gives "cmp.w #$399a*3+1" for quelm
        // and "cmp @w #(($399A*3)+1)" for the peer.
        if (k % 5 == 0 && v >= 3) {
            long a = v / 3, b = v - a * 3;
            qe = valueText(a, k + 1) + "*3+" + std::to_string(b);
            pe = "((" + hexText(a) + "*3)+" + std::to_string(b) + ")";
        }
        // The suffix appears only when k % 7 is 3. On the other lines quelm must settle on one
        // byte for an immediate without a size, or the length would not match.
        if (mode == immediate8) {
            qo = m + (k % 7 == 3 ? sizeB : "") + " #" + qe;
            po = peer + " #" + pe;
        } else if (isOneOf(row, {"mvn", "mvp"})) {  // block moves: two bank bytes
            // quelm takes both banks as one word. Stored low byte first, its low half lands right
            // after the opcode, where the 65816 expects the destination bank, so the high half is
            // the source, which the peer names first. The plain q is used here, as the peer's text
            // is split into bytes and not built from the expression.
            qo = m + sizeW + " #" + q;
            po = peer + " " + hexText(v >> 8) + "," + hexText(v & 0xFF);
        } else {
            qo = m + sizeW + " #" + qe;
            // The peer assembles with 8-bit registers, so @w is what makes it emit two immediate
            // bytes.
            po = peer + " @w #" + pe;
        }
        break;
    }
    case absolute:
        // Two lines in three carry no suffix, so quelm has to choose the absolute form from the
        // value alone.
        qo = m + (k % 3 == 0 ? sizeW : "") + " " + q;
        // pea has a single operand size, so its line goes without the width prefix that the others
        // need to keep 64tass from choosing a shorter form.
        po = peer + (isOneOf(row, {"pea"}) ? " " : " @w ") + p;
        break;
    case absoluteX:
        qo = m + (k % 3 == 0 ? sizeW : "") + " " + q + "," + x;
        po = peer + " @w " + p + ",x";
        break;
    case absoluteY:
        qo = m + sizeW + " " + q + "," + y;
        po = peer + " @w " + p + ",y";
        break;
    case absoluteIndirect:
        qo = m + sizeW + " (" + q + ")";
        // 64tass writes the jump through a three-byte pointer with square brackets, while quelm
        // tells it from jmp by the mnemonic and uses round ones for both.
        po = isOneOf(row, {"jml"}) ? "jml [" + p + "]" : peer + " (" + p + ")";
        break;
    case absoluteIndexedIndirect:
        qo = m + " (" + q + ")," + x;
        po = peer + " (" + p + ",x)";
        break;
    case absoluteLong:
        qo = m + sizeL + " " + q;
        // The table files 0x5C under jmp, because quelm spells the long jump jmp.l; the peer knows
        // it as jml. jsl is always long and takes no prefix. The rest, such as lda, have shorter
        // forms as well and need @l.
        po = isOneOf(row, {"jmp"}) ? "jml " + p : isOneOf(row, {"jsl"}) ? "jsl " + p : peer + " @l " + p;
        break;
    case absoluteLongX:
        qo = m + sizeL + " " + q + "," + x;
        po = peer + " @l " + p + ",x";
        break;
    case direct:
        // When k % 4 is 1, blanks surround the dot of the size suffix. Cell 45 is bit with a
        // direct operand of 0x92 and becomes "bit . B $92".
        qo = m + (k % 4 == 1 ? " . " + sizeB.substr(1) : sizeB) + " " + q;
        po = peer + " @b " + p;
        break;
    case directX:
        qo = m + sizeB + " " + q + "," + x;
        po = peer + " @b " + p + ",x";
        break;
    case directY:
        // Only ldx and stx have an opcode in this column. With an even k no suffix is given, and
        // quelm must still take the direct form; for mnemonics without one, the extra forms in
        // buildLines expect the absolute form instead.
        qo = m + (k % 2 ? sizeB : "") + " " + q + "," + y;
        po = peer + " @b " + p + ",y";
        break;
    case directIndirect:
        qo = m + (k % 2 ? sizeB : "") + " (" + q + ")";
        po = peer + " @b (" + p + ")";
        break;
    case directIndexedIndirect:
        // Here and in the cases below no suffix is written: these operand shapes exist in one size
        // only, so the brackets and registers settle the mode.
        qo = m + " (" + q + "," + x + ")";
        po = peer + " @b (" + p + ",x)";
        break;
    case directIndirectY:
        qo = m + " (" + q + ")," + y;
        po = peer + " @b (" + p + "),y";
        break;
    case directIndirectLong:
        qo = m + " [" + q + "]";
        po = peer + " @b [" + p + "]";
        break;
    case directIndirectLongY:
        qo = m + " [" + q + "]," + y;
        po = peer + " @b [" + p + "],y";
        break;
    case stackRelative:
        qo = m + " " + q + "," + s;
        po = peer + " @b " + p + ",s";
        break;
    case stackRelativeIndirectY:
        qo = m + " (" + q + "," + s + ")," + y;
        po = peer + " @b (" + p + ",s),y";
        break;
    }
    line.quelm = qo;
    line.peer = po;
}

// Derives a value that fits the operand size and differs between neighbouring cells, so that bytes
// left over from another line or stored in the wrong order show up. Cell 6, adc long, gets
// 0x123456 + 6 * 0x1A2B3C = 0xAF37BE; quelm reads it as "adc.l 11483070" and must emit 6F BE 37
// AF.
long operandValue(int mode, int k) {
    switch (operandBytes(mode)) {
    // The step is odd, so the one-byte values repeat only after 256 cells.
    case 1: return (0x11 + 37L * k) & 0xFF;
    case 2: return (0x1203 + 0x0B1DL * k) & 0xFFFF;
    case 3: return (0x123456 + 0x1A2B3CL * k) & 0xFFFFFF;
    default: return 0;
    }
}

// Every cell of the table once; each branch twice, backward and forward.
std::vector<Line> buildLines(int& cellCount) {
    // The result has 293 lines: 267 cells, a second line for each of the 11 branches, and 15 extra
    // forms. cellCount covers the cells only, so the test can compare it with the size of the
    // table.
    std::vector<Line> lines;
    cellCount = 0;
    int k = 0;
    for (int row = 0; row < kMnemonicCount; ++row) {
        for (int mode = 0; mode < kModeCount; ++mode) {
            int opcode = kOpcodes[row][mode];
            if (opcode == ____) continue;
            ++cellCount;
            // k is raised before its first use, so the first cell, adc #8-bit, has k = 1.
            // Inserting a cell shifts k, and with it operand and spelling, for all cells after it.
            ++k;
            char what[64];
            std::snprintf(what, sizeof what, "%s, mode %d", kMnemonics[row], mode);
            if (isShortBranch(row) || isLongBranch(row)) {
                // A size suffix on a branch is accepted but must not change its length. bcc is
                // cell 38 and yields "Bcc.w" backward and "bcc.l" forward, both two bytes long.
                const char* sizes[4] = {"", ".b", ".w", ".l"};
                for (int dir = 0; dir < 2; ++dir) {
                    Line l;
                    l.quelm = mnemonicText(row, k + dir) + sizes[(k + dir) % 4];
                    l.peer = kMnemonics[row];
                    l.opcode = opcode;
                    l.length = isLongBranch(row) ? 3 : 2;
                    // Placeholder: resolved below once every line is known.
                    l.target = dir == 0 ? -(3 + (k % 17)) - 1 : 1000 + 3 + (k % 17);
                    // The test searches this text for the word "backward" to know which sign the
                    // offset must have, so the wording matters beyond the messages.
                    l.what = std::string(what) + (dir == 0 ? " backward" : " forward");
                    lines.push_back(l);
                }
                continue;
            }
            Line l;
            l.opcode = opcode;
            l.length = 1 + operandBytes(mode);
            l.what = what;
            writeCell(row, mode, operandValue(mode, k), k, l);
            lines.push_back(l);
        }
    }
    // Forms that are not cells of their own but are read into one.
    struct Extra { const char* quelm; const char* peer; int opcode; int length; };
    // Here the expected opcode and length are given by hand. The last form shows quelm's
    // evaluation without operator precedence: 1+2 = 3, *3 = 9, -1 = 8, /2 = 4, &$ff = 4, |$100 =
    // $104.
    const Extra extras[] = {
        {"adc $1234,y", "adc @w $1234,y", 0x79, 3},   // direct page ,Y taken as absolute ,Y
        {"and $12,y", "and @w $12,y", 0x39, 3},
        {"cmp.b $fe,y", "cmp @w $fe,y", 0xD9, 3},
        {"eor 0,y", "eor @w 0,y", 0x59, 3},
        {"lda $10,Y", "lda @w $10,y", 0xB9, 3},
        {"ora %1,y", "ora @w 1,y", 0x19, 3},
        {"sbc 65535,y", "sbc @w $ffff,y", 0xF9, 3},
        {"sta $abcd,y", "sta @w $abcd,y", 0x99, 3},
        {"lda.b #-1", "lda #$ff", 0xA9, 2},          // negative values keep their low bits
        {"lda.w #-2", "lda @w #$fffe", 0xA9, 3},
        {"lda -2", "lda @w $fffe", 0xAD, 3},
        {"lda.l -3", "lda @l $fffffd", 0xAF, 4},
        {"sta.b -128", "sta @b $80", 0x85, 2},
        {"lda $8765", "lda @w $8765", 0xAD, 3},      // a value in the current bank
        {"lda 1+2*3-1/2&$ff|$100", "lda @w $104", 0xAD, 3},  // left to right
    };
    for (const Extra& e : extras) {
        Line l;
        l.quelm = e.quelm;
        l.peer = e.peer;
        l.opcode = e.opcode;
        l.length = e.length;
        l.what = std::string("extra form ") + e.quelm;
        lines.push_back(l);
    }
    // Targets are resolved only now, because a forward branch may point at a line added after it
    // and the long branches need the final count.
    int n = static_cast<int>(lines.size());
    for (int i = 0; i < n; ++i) {
        int t = lines[i].target;
        if (t == -1) continue;
        // Only branches get this far, so a length of 3 means brl or per. These go to the very
        // first or last line, which gives offsets that use both bytes.
        bool isLong = lines[i].length == 3;
        if (t < -1) t = isLong ? 0 : std::max(0, i + t + 1);          // backward
        else t = isLong ? n - 1 : std::min(n - 1, i + (t - 1000));   // forward
        lines[i].target = t;
    }
    return lines;
}

// Reads the operand bytes of `line` at `offset` as a branch offset.
long branchOffset(const std::string& image, size_t offset, int length) {
    // The caller must make sure that all bytes of the instruction are inside the image. The cast
    // stops a signed char from spreading its sign into v before the length is known.
    long v = static_cast<unsigned char>(image[offset + 1]);
    if (length == 3) {
        v |= static_cast<long>(static_cast<unsigned char>(image[offset + 2])) << 8;
        // Offsets are two's complement: 0xFFF0 becomes -16 here, as 0xF0 does in the one-byte case
        // below.
        if (v >= 0x8000) v -= 0x10000;
    } else if (v >= 0x80) {
        v -= 0x100;
    }
    return v;
}

// Guards the hand-written table against slips that need no assembler to find: a lost cell, an
// opcode entered twice, a name out of place.
TEST(OpcodeTable, HasTheDocumentedShape) {
    int cells = 0;
    std::set<int> seen;
    for (int row = 0; row < kMnemonicCount; ++row)
        for (int mode = 0; mode < kModeCount; ++mode)
            if (kOpcodes[row][mode] != ____) {
                ++cells;
                seen.insert(kOpcodes[row][mode]);
            }
    // 267 cells give 255 distinct bytes because 12 mnemonics, adc and lda among them, use one
    // opcode for both immediate sizes; the processor tells them apart by its register width flags.
    EXPECT_EQ(cells, 267);
    EXPECT_EQ(seen.size(), 255u);       // every byte but one
    EXPECT_EQ(seen.count(0x42), 0u);    // the reserved instruction is not offered
    // Strictly rising names also rule out duplicates.
    for (int i = 1; i < kMnemonicCount; ++i)
        EXPECT_LT(std::string(kMnemonics[i - 1]), std::string(kMnemonics[i]));
}

TEST(OpcodeTable, EveryCellMatchesAnIndependentAssembler) {
    // Without 64tass the test fails instead of being skipped, so a machine that lacks it cannot
    // report success.
    ASSERT_TRUE(testutil::haveProgram("64tass")) << "64tass is needed for this test";
    int cells = 0;
    std::vector<Line> lines = buildLines(cells);
    ASSERT_EQ(cells, 267);

    // Both sources start at $8000, so labels have equal addresses. The program is only encoded and
    // not run, which is why jumps and stops may stand anywhere in it.
    std::string quelmSource = "; one line per opcode table cell\n\torg $8000\n";
    // The peer is told 8-bit registers and zero for data bank and direct page, so that its choice
    // of operand size does not depend on other state.
    std::string peerSource = "\t* = $8000\n\t.as\n\t.xs\n\t.databank 0\n\t.dpage 0\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string label = "l" + std::to_string(i);
        std::string q = lines[i].quelm, p = lines[i].peer;
        // The label is appended here because its number was not known when the text was built. The
        // same index names the line in both sources.
        if (lines[i].target >= 0) {
            std::string target = "l" + std::to_string(lines[i].target);
            q += " " + target;
            p += " " + target;
        }
        // Labels with and without a colon, some indented, some lines commented.
        quelmSource += (i % 3 == 0 ? label + ":\t" : i % 3 == 1 ? "  " + label + " " : label + "\t") +
                       q + (i % 4 == 0 ? "\t; " + lines[i].what : "") + "\n";
        peerSource += label + "\t" + p + "\n";
    }

    Workspace ws;
    ws.put("cells.asm", quelmSource);
    ws.put("cells.s", peerSource);
    // -b leaves out the load address that 64tass would otherwise put in front, so byte 0 of the
    // output is the first opcode. -C makes its symbols case-sensitive.
    testutil::RunResult peer = testutil::run(
        "64tass", {"--m65816", "-C", "-q", "-b", "-o", "cells.bin", "cells.s"}, ws.root());
    ASSERT_EQ(peer.exitCode, 0) << peer.out << peer.err;
    std::string expected = ws.read("cells.bin");

    // The peer's bytes must be those of the table, so that the comparison
    // below checks the table and not only the notation.
    size_t offset = 0;
    std::vector<size_t> offsets;
    for (const Line& l : lines) {
        offsets.push_back(offset);
        // Stops before the read below could run past the end when the peer's output is shorter
        // than expected.
        ASSERT_LT(offset, expected.size());
        // Without the cast an opcode such as 0xA9 could read as -87 where char is signed.
        EXPECT_EQ(static_cast<unsigned char>(expected[offset]), l.opcode) << l.what << ": " << l.peer;
        offset += static_cast<size_t>(l.length);
    }
    // Equal totals mean that the offsets found above cover the peer's output exactly; the reads
    // and substr calls below rely on that.
    ASSERT_EQ(offset, expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].target < 0) continue;
        // The processor counts from the instruction after the branch, so the branch's own length
        // is added to its start before subtracting.
        long want = static_cast<long>(offsets[static_cast<size_t>(lines[i].target)]) -
                    static_cast<long>(offsets[i] + static_cast<size_t>(lines[i].length));
        EXPECT_EQ(branchOffset(expected, offsets[i], lines[i].length), want) << lines[i].what;
        // Checks the list itself: if the bounds in buildLines pulled a forward branch onto the
        // next line, its offset would be 0 and this would fail.
        if (lines[i].what.find("backward") != std::string::npos) EXPECT_LT(want, 0);
        else EXPECT_GT(want, 0);
    }

    testutil::RunResult r = ws.quelm({"cells.asm", "object"});
    EXPECT_EQ(r.out, asmtest::cleanRun());
    EXPECT_EQ(r.exitCode, 0);
    std::string got = ws.read("cells.obj");
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t at = offsets[i], len = static_cast<size_t>(lines[i].length);
        std::string want = expected.substr(at, len);
        // substr throws when the start lies beyond the end, so a short object file gives an empty
        // string and an ordinary failure message.
        std::string have = at < got.size() ? got.substr(at, len) : "";
        if (want != have) {
            ADD_FAILURE() << lines[i].what << ": \"" << lines[i].quelm << "\" expected ["
                          << testutil::hex(want) << "] got [" << testutil::hex(have) << "]";
            break;  // later lines are shifted when a length is wrong
        }
    }
    // The loop looks only at the ranges of known lines; this also catches bytes that quelm adds
    // after the last one.
    EXPECT_EQ(got.size(), expected.size());
}

}  // namespace
