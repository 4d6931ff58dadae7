// PASS: one walk over the whole source, line by line, with the program
// counter, the listing and the error count.
#pragma once

#include <cstdint>

class SymbolTable;
struct Options;

// Runs pass n (1 or 2) of the run that `options` describe, from the current
// position of the main source (run.mainSourceFile): pass 1 defines the
// labels in `symbols`, pass 2 the equ names. True when the pass
// reported no error. Prints "Pass %d\n" first.
bool pass(int16_t n, SymbolTable& symbols, const Options& options);

// Advances PC by n image bytes with the LoROM rule: past offset $FFFF the
// count carries into the next bank, at offset $8000.
void advancePC(int32_t n);
