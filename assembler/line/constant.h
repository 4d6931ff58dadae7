// CONSTANT: reads one numeric constant: decimal, "$" hexadecimal or "%" binary.
#pragma once

#include <cstdint>

// Skips white space and reads a constant into *value; pointer ends on the
// first character after it. False when no constant stands there
// ("$" or "%" without digits) or a decimal or hexadecimal constant exceeds
// 32 bits. Decimal and hexadecimal runs are read as unsigned 32-bit numbers
// (4294967295 is -1); binary keeps the low 32 bits.
struct Scanner;
bool getValue(Scanner& scanner, int32_t* value);

// The same at p, which stands on the constant (no white space is skipped),
// for the parsers that keep their scan position to themselves; p ends where
// pointer would.
bool readValueAt(char*& p, int32_t* value);
