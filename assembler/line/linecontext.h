// LINECONTEXT: what a line is read against, the same for every line of a
// pass and never changed while the pass runs: a line's evaluation reads
// this and its scanner and nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "symbols/symboltable.h"

struct FaultNote;

// Where the line stands among the labels that hold for a stretch of the
// source: the scope of the local labels (@name) and the anonymous labels
// ("-", "+") passed. The pass keeps it; the line's evaluation notes in it
// the label its line defines, which holds for that line's own operand.
struct LabelScope {
    std::string current;  // the ordinary label that opened the scope; empty before the first
    int32_t backwardPassed = 0;  // "-" labels on the lines before this one
    int32_t forwardPassed = 0;   // "+" labels on the lines before this one
    // The line being read: its ordinary label (it opens a scope from this
    // line on), or the anonymous label it defines ('-', '+'; 0: none).
    const char* lineLabel = nullptr;
    int16_t lineLabelLength = 0;
    char lineAnonymous = 0;
};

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
    // The local and anonymous labels' place; the pass's own, written by the
    // line's evaluation only to note its label.
    LabelScope* scope = nullptr;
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
