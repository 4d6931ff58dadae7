// OPERAND: reads an instruction's operand and decides its addressing mode
// from the written form alone (size specifier, punctuation, index letter).
#pragma once

#include <cstdint>

#include "core/errors.h"

struct LineContext;
struct Scanner;

// Reads an optional size specifier (".b", ".w", ".l") and the operand at the
// scan position. Returns success with the mode and value (mode 0, value 0
// when there is no operand), or errBadSizeSpecifier, errBadOperand,
// errBadIndex, errSizeSpecifierNotRequired or errIncorrectSizeSpecifier.
ErrorCode getOperand(Scanner& scanner, const LineContext& context, int16_t* mode, int32_t* value);

// What getOperandAt read: where the scan stands behind the operand, the
// error code and, with success, the mode.
struct OperandRead {
    char* end;
    ErrorCode code;
    int16_t mode;
};

// getOperandHere with the scan position passed and handed back in
// registers rather than through a scanner in memory: the line's reading
// waits for that position at every step.
OperandRead getOperandAt(char* at, const LineContext& context, int32_t* value);

// getOperand for a scan position that already stands behind the white space
// in front of the operand (the line's evaluation notes where it starts).
ErrorCode getOperandHere(Scanner& scanner, const LineContext& context, int16_t* mode, int32_t* value);
