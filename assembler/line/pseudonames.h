// PSEUDONAMES: recognises a pseudo-operation name at the scan position, by
// the names of the pseudo-operations' rows (PSEUDOOPS).
#pragma once

#include <cstdint>

#include "pseudo/pseudoops.h"

// Skips white space and reads up to 7 letters, digits and "."; returns the code of the
// name (any case) when a blank, tab, line feed, ";" or the end of the line
// follows it, else 8. pointer is left after the characters read.
struct Scanner;
int16_t getPseudoOpCode(Scanner& scanner);
