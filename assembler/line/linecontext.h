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
    const SymbolTable* symbols;  // the names defined so far
    // Pass 1: the value being read must be known where it stands (a
    // condition, org, pad): a name counts only when it is a label above the
    // line or an equ name above it whose value was known there. Pass 2
    // reads every name as always.
    bool whenRead = false;
};

// The value of a name standing in a source line (SymbolTable::findValue):
// in pass 1 every name reads 0, defined or not (but see whenRead).
inline ErrorCode lookUpName(const LineContext& context, const char* name, int16_t length, int32_t* result) {
    if (context.assemblyPass == 1) {
        if (context.whenRead) return context.symbols->findValueWhenRead(name, length, result);
        *result = 0;
        return success;
    }
    return context.symbols->findValue(name, length, result);
}
