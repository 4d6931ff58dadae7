// OPCODETABLE: the opcode of every 65816 instruction in every addressing mode.
#pragma once

#include <cstdint>

// Addressing mode numbers: the columns of codeTable.
enum AddressingMode : int16_t {
    modeImplied = 0,                 // no operand; also the opcode of a relative branch
    modeImmediate8 = 1,              // #E, #E with .b
    modeImmediate16 = 2,             // #E with .w
    modeAbsolute = 3,                // E, E with .w
    modeAbsoluteX = 4,               // E,X
    modeAbsoluteY = 5,               // E,Y with .w
    modeAbsoluteIndirect = 6,        // (E) with .w
    modeAbsoluteIndexedIndirect = 7, // (E),X
    modeLong = 8,                    // E with .l
    modeLongX = 9,                   // E,X with .l
    modeDirect = 10,                 // E with .b
    modeDirectX = 11,                // E,X with .b
    modeDirectY = 12,                // E,Y, E,Y with .b
    modeDirectIndirect = 13,         // (E), (E) with .b
    modeDirectIndexedIndirect = 14,  // (E,X)
    modeDirectIndirectY = 15,        // (E),Y
    modeDirectIndirectLong = 16,     // [E]
    modeDirectIndirectLongY = 17,    // [E],Y
    modeStackRelative = 18,          // E,S
    modeStackRelativeIndirectY = 19, // (E,S),Y
};

constexpr int numberModes = 20;
constexpr uint8_t noOpcode = 0x42;  // WDM, never offered: marks a mode an instruction lacks

// Row = mnemonic index, column = addressing mode.
extern const uint8_t codeTable[91][numberModes];

// The operand bytes of each addressing mode.
constexpr int16_t operandBytesOf[numberModes] = {
    0,           // implied
    1, 2,        // immediate 8 and 16 bits
    2, 2, 2,     // absolute, ,X and ,Y
    2, 2,        // (absolute) and (absolute,X)
    3, 3,        // long and long,X
    1, 1, 1,     // direct, ,X and ,Y
    1, 1, 1,     // (direct), (direct,X) and (direct),Y
    1, 1,        // [direct] and [direct],Y
    1, 1,        // stack relative and (stack relative),Y
};

// What the bytes behind an opcode hold: an operand of 0 to 3 bytes, or the
// offset of a relative branch of 1 or 2 bytes.
enum OperandKind : uint8_t { operand0, operand1, operand2, operand3, shortOffset, longOffset, numberKinds };

// An instruction of one mnemonic in one addressing mode as it is encoded:
// its opcode, its length (0: the mnemonic has no such form) and its
// operand's kind. A relative branch takes a plain operand (absolute, long or
// direct) and has its opcode in the implied column; E,Y without a direct
// page form is absolute indexed by Y.
struct Encoding {
    uint8_t opcode = noOpcode;
    uint8_t length = 0;
    uint8_t kind = operand0;
};
// Row = mnemonic index, column = addressing mode: made from codeTable and
// the mnemonics' branch classes when the program is compiled.
struct EncodingTable {
    Encoding of[91][numberModes];
    constexpr EncodingTable();
};
extern const EncodingTable encodingTable;
