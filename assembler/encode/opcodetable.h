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
