// LINECONTEXT: what a line is read against, the same for every line of a
// pass and never changed while the pass runs: a line's evaluation reads
// this and its scanner and nothing else.
#pragma once

#include <cstdint>

#include "symbols/symboltable.h"

struct FaultNote;

struct LineContext {
    int16_t assemblyPass;  // 1 or 2
    // Where the readers leave their fault notes for "explain"; null without
    // it.
    FaultNote* faultNote;
    SymbolLookup symbols;  // the values of the names defined so far
};
