// REPORTLINE: the report line of an error on standard output, "[" place
// "line " number "] Error: " message, its place from the stack of line
// sources (a line of an expansion names the calls it stands in).
#pragma once

#include <cstdint>
#include <string>

#include "core/errors.h"

// Prints "[" place "line " number "] Error: " message on standard output. The
// place names the included file being read, or the file holding the include
// line while that line is still being handled; a line of an expansion is
// its body's line, followed by the call (or the repeat) of each expansion
// it stands in, the innermost first: "[line 40, in macro 'dma' called at
// line 12] Error: ...".
void reportError(ErrorCode code);

// The same for another line: `writtenName` as reportError names the file
// (null for the main source) and its line number.
void reportErrorAt(const std::string* writtenName, int32_t line, ErrorCode code);

