// EXPRESSION: reads and evaluates an expression: constants and names, each
// optionally negated, joined by + - * / & | strictly from left to right.
#pragma once

#include <cstdint>

struct LineContext;
struct Scanner;

// True with the value in *result, false (result untouched) when no
// expression stands there; the caller reports its own message. On success pointer stands on the first character
// after the expression and the white space behind it.
// Division truncates toward zero; the most negative value divided by -1 gives
// itself. A zero divisor gives 0 in pass 1 (where every name reads 0) and
// makes the expression fail in pass 2.
bool getExpression(Scanner& scanner, const LineContext& context, int32_t* result);

// getExpression for a scan position that already stands on the expression's
// first character (not on white space): the operand reader has stepped over
// the white space before it, and a second step costs a test on every line.
bool getExpressionHere(Scanner& scanner, const LineContext& context, int32_t* result);
