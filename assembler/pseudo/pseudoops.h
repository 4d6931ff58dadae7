// PSEUDOOPS: executes the pseudo-operations: the common frame (listing line,
// preconditions, label, end-of-line check) and the handlers of "org", "equ",
// "dc.b", "dc.w", "dc.l", "include", "incbin" and "pad".
#pragma once

#include <cstdint>

#include "core/errors.h"

struct LineContext;
struct Scanner;

// Runs pseudo-operation `pseudoOpCode` of the scanner's line; its pointer
// stands right after the name. On success *dataSize holds the bytes it placed
// in the image (0 for include, org, pad and equ). Returns success or the error.
// The handlers change the image, the symbol table and the include stack.
ErrorCode processPseudoCode(Scanner& scanner, const LineContext& context, int16_t pseudoOpCode, char* label,
                          int16_t labelLength, bool isPublic, int32_t* dataSize);

