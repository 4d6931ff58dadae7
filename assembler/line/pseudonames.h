// PSEUDONAMES: recognises a pseudo-operation name at the scan position.
#pragma once

#include <cstdint>

enum PseudoOpCode : int16_t {
    pseudoConstantBytes = 0,  // "dc.b"
    pseudoConstantLongs = 1,  // "dc.l"
    pseudoConstantWords = 2,  // "dc.w"
    pseudoIncbin = 3,
    pseudoInclude = 4,
    pseudoOrg = 5,
    pseudoPad = 6,
    pseudoEqu = 7,
    pseudoNone = 8,
};

// The names in code order.
extern const char pseudoOpNames[pseudoNone][8];

// Skips white space and reads up to 7 letters and "."; returns the code of the
// name (any case) when a blank, tab, line feed, ";" or the end of the line
// follows it, else 8. pointer is left after the characters read.
struct Scanner;
int16_t getPseudoOpCode(Scanner& scanner);
