// REPORTFILES: what goes into the report files: the listing's lines (pass 2,
// while listingFilePtr is open), the labels file and the debugger symbol
// file. The driver opens and closes the files and says when one fails; this
// module alone decides what stands in them.
#pragma once

class SymbolTable;

#include <cstdint>
#include <cstdio>

// The listing line of an instruction at PC: the address, its bytes (4
// positions of 2 characters; blank when it could not be encoded, encoded
// false) and the source line `line`.
void listInstruction(const char* line, const uint8_t* codeBytes, int16_t codeLength, bool encoded);

// The listing line of a line with nothing but a label, a comment or white
// space: the address only when it has a label.
void listPlainLine(const char* line, bool labelled);

// The listing line of a pseudo-operation: 16 blanks and the source line.
void listPseudoOperation(const char* line);

// The listing line of a line that a condition leaves out: "skipped" in the
// address's place, and the source line where the others have it.
void listSkippedLine(const char* line);

// `count` data bytes in rows of 40 under the source line, each row headed
// by the address of the line's first byte.
void listConstantData(const uint8_t* data, int32_t count);

// The labels file: "%s equ $%lx\n" per symbol in ascending name order, only
// the public ones with publicOnly.
void writeLabels(FILE* file, const SymbolTable& symbols, bool publicOnly);

// The debugger symbol file: labels as bank:offset, then the equ names.
void writeSymbols(FILE* file, const SymbolTable& symbols);
