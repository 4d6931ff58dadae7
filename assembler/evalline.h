// EVALLINE: decides what one source line is and fills the line record.
#pragma once

#include <cstdint>

// The values that evaluateLine fills for one line and the pass acts on. One
// record serves a whole pass; a field a line does not set keeps its old value.
struct LineRecord {
    char label[33];          // label characters, not terminated until addSymbol
    int16_t labelLength;     // 0: no label
    uint8_t isPublic;
    int16_t opCode;          // 0-90 mnemonic, 91 nothing, 92 no mnemonic
    int16_t addressingMode;
    int32_t operandValue;
    int16_t pseudoOpCode;    // 0-7, 8 none
    uint8_t codeBytes[8];
    int16_t codeLength;
    int32_t dataSize;        // bytes a pseudo-operation placed in the image
};

// Tries, in this order, a mnemonic, a pseudo-operation name and a label (then
// a mnemonic or pseudo-operation after it); reads an instruction's operand and
// checks that only a comment follows it. Starts at pointer (the start of the
// line). Returns 34 or an error code. For a pseudo-operation pointer is left
// right after its name.
int16_t evaluateLine(char* label, int16_t* labelLength, uint8_t* isPublic, int16_t* opCode,
                     int16_t* addressingMode, int32_t* operandValue, int16_t* pseudoOpCode);
