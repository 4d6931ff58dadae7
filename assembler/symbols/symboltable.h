// SYMBOLTABLE: labels and equ names with their values.
//
// Symbols are kept in definition order in one array and found through a hash
// index; every walk in name order (the labels file) sorts them first, so no
// operation depends on the order in which the names were defined.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/errors.h"

constexpr int16_t maxSymbols = 8000;
constexpr int maxNameLength = 32;

struct SymbolNode {
    char name[maxNameLength + 1];  // zero-terminated
    bool isPublic;
    bool isEqu;                    // an equ name, else a label
    int32_t value;                 // a label's PC, or the equ expression's value
};

// Empties the table.
void createSymbolTable();

// Releases the work areas and every node.
void destroySymbolTable();

// Adds the `length` characters at `name` (1 to 32, not terminated) with its
// flag and value; writes a zero into name[length], so the buffer needs
// length + 1 bytes. Returns success, errDuplicateSymbol (the first
// definition stays) or errTooManySymbols (table full: the name is not
// touched).
ErrorCode addSymbol(char* name, int16_t length, bool isPublic, int32_t value);

// The same as addSymbol, marking the symbol as an equ name.
ErrorCode addEquSymbol(char* name, int16_t length, bool isPublic, int32_t value);

// The table as a line's evaluation sees it: it finds names and changes
// nothing.
struct SymbolLookup {
    int16_t assemblyPass;  // 1 or 2

    // The value of a name standing in a source line, not terminated: reads
    // the 32 bytes at name (the line's slack makes them readable), uses
    // `length`. Pass 1: stores 0 and succeeds whatever the name. Pass 2:
    // stores the symbol's value and returns success, or returns errNoSuchSymbol and leaves
    // *result as it was.
    ErrorCode findSymbolValue(const char* name, int16_t length, int32_t* result) const;
};

// Calls `visit` for every symbol in ascending name order.
void forEachSymbolInOrder(void (*visit)(const SymbolNode& node, void* context), void* context);
