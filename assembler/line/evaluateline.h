// EVALUATELINE: decides what one source line is and fills the line record.
#pragma once

#include <cstdint>

#include "core/errors.h"
#include "line/linecontext.h"
#include "line/names.h"
#include "source/scanner.h"

// What evaluateLine makes of one line, and the values the pass then adds as
// it acts on it (codeBytes, codeLength, dataSize). A field the line does not
// have is left unset: the pass reads only those its kind of line sets.
struct LineRecord {
    char label[maxNameLength + 1];  // label characters, not terminated until the table adds them
    int16_t labelLength;     // 0: no label
    bool isPublic;
    LabelKind labelKind;     // with labelLength above 0: the label's kind (NAMES)
    int16_t opCode;          // 0-90 mnemonic, 91 nothing, 92 no mnemonic
    int16_t addressingMode;
    int32_t operandValue;
    int16_t pseudoOpCode;    // 0-7, 8 none
    uint8_t codeBytes[8];
    int16_t codeLength;
    int32_t dataSize;        // bytes a pseudo-operation placed in the image
    // Where the line's parts start, from the start of the line; noPlace
    // where the line has none (or the evaluation stopped before it).
    int16_t labelAt;    // the label's first character, behind a "public " prefix
    int16_t wordAt;     // the mnemonic or pseudo-operation name, or what stands in its place
    int16_t operandAt;  // the first character behind that word that is not white space
    ErrorCode code;     // success or the error the evaluation found
};
constexpr int16_t noPlace = -1;

// Tries, in this order, a mnemonic, a pseudo-operation name and a label (then
// a mnemonic or pseudo-operation after it); reads an instruction's operand and
// checks that only a comment follows it. Starts at the scanner's pointer (the
// start of its line) and reads nothing but the scanner and the context.
// Returns the record, its code
// success or the error. For a pseudo-operation pointer is left right after its
// name.
LineRecord evaluateLine(Scanner& scanner, const LineContext& context);
