// EXPRESSION: reads and evaluates an expression: constants, character
// constants ('A'), names, local and anonymous labels and groups in
// parentheses, each optionally negated, joined by + - * / & | strictly from
// left to right (a group is worked out where it stands), with an optional
// byte operator in front of such a run: "<" its low byte, ">" bits 8 to 15,
// "^" bits 16 to 23; and comparisons (= <> < > <= >=, 1 or 0) between runs.
#pragma once

#include <cstdint>

struct LineContext;

// Groups may stand inside groups this deep; a deeper one makes the
// expression fail (each level is a call on the reading thread's stack).
constexpr int maxGroupDepth = 64;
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

// What getExpressionAt read: where the scan stands behind the expression
// (as for getExpressionHere), and whether one stood there.
struct ExpressionRead {
    char* end;
    bool found;
};

// getExpressionHere with the scan position passed and handed back in
// registers rather than through a scanner in memory, for the readers that
// keep it to themselves across a line's many expressions.
ExpressionRead getExpressionAt(char* at, const LineContext& context, int32_t* result);

// getExpression for a value that must be known where it stands (a
// condition, org, pad): in pass 1 a name counts only when it is a label
// above the line or an equ name above it whose value was known there, and a
// zero divisor fails; in pass 2 every name counts as in getExpression.
bool getExpressionWhenRead(Scanner& scanner, const LineContext& context, int32_t* result);
