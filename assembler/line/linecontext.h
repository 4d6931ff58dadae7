// LINECONTEXT: what a line is read against, the same for every line of a
// pass and never changed while the pass runs: a line's evaluation may read
// this and its scanner and nothing else, which is what lets it run on a
// read-ahead thread.
#pragma once

#include <cstdint>

#include "symbols/symboltable.h"

struct FaultNote;

struct LineContext {
    int16_t assemblyPass;  // 1 or 2
    // Where the readers leave their fault notes for "explain"; null without
    // it, and always null on a read-ahead thread.
    FaultNote* faultNote;
    SymbolLookup symbols;  // the values of the names defined so far
};
