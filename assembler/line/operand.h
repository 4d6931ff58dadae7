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

// getOperand for a scan position that already stands behind the white space
// in front of the operand (the line's evaluation notes where it starts).
ErrorCode getOperandHere(Scanner& scanner, const LineContext& context, int16_t* mode, int32_t* value);
