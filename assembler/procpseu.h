// PROCPSEU: executes the pseudo-operations: the common frame (listing line,
// preconditions, label, end-of-line check) and the handlers of "org", "equ",
// "dc.b", "dc.w", "dc.l", "include", "incbin" and "pad".
#pragma once

#include <cstdint>

// Runs pseudo-operation `pseudoOpCode` of the current line; pointer stands
// right after its name. On success *dataSize holds the bytes it placed in the
// image (0 for include, org, pad and equ). Returns 34 or an error code.
int16_t processPseudoCode(int16_t pseudoOpCode, char* label, int16_t labelLength, uint8_t isPublic,
                          int32_t* dataSize);

