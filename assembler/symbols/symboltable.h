// SYMBOLTABLE: labels and equ names with their values.
//
// Symbols are kept in definition order in one array and found through a hash
// index; every walk in name order (the labels file) sorts them first, so no
// operation depends on the order in which the names were defined.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/errors.h"

constexpr int16_t maxSymbols = 8000;
// Local labels (@name) have a limit of their own, beside the symbols.
constexpr int32_t maxLocalLabels = 65536;
constexpr int maxNameLength = 32;

struct SymbolNode {
    char name[maxNameLength + 1];  // zero-terminated
    bool isPublic;
    bool isEqu;                    // an equ name, else a label
    int32_t value;                 // a label's PC, or the equ expression's value
};

// A symbol as the report files see it: the name of a local label is
// "scope@name".
struct SymbolView {
    const char* name;
    bool isPublic;
    bool isEqu;
    int32_t value;
};

// The table of one run: the driver makes it once the source is open and
// hands it to each pass; the line's context hands it to the look-ups.
class SymbolTable {
public:
    // Empty, with room for maxSymbols symbols (std::bad_alloc when memory
    // runs out for it).
    SymbolTable();
    ~SymbolTable();
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

    // Adds the `length` characters at `name` (1 to 32, not terminated) with
    // its flag and value; writes a zero into name[length], so the buffer
    // needs length + 1 bytes. Returns success, errDuplicateSymbol (the first
    // definition stays) or errTooManySymbols (table full: the name is not
    // touched).
    ErrorCode add(char* name, int16_t length, bool isPublic, int32_t value) {
        return insert(name, length, isPublic, false, value);
    }

    // The same as add, marking the symbol as an equ name.
    ErrorCode addEqu(char* name, int16_t length, bool isPublic, int32_t value) {
        return insert(name, length, isPublic, true, value);
    }

    // The value of a name standing in a source line, not terminated: reads
    // the 32 bytes at name (the line's slack makes them readable), uses
    // `length`. Stores the symbol's value and returns success, or returns
    // errNoSuchSymbol and leaves *result as it was.
    ErrorCode findValue(const char* name, int16_t length, int32_t* result) const;

    // Pass 1, for the values that must be known where they stand (a
    // condition, org, pad): the value of a label above the current line, or
    // of an equ name above it whose value was known where it stood; else
    // errNoSuchSymbol. `name` as for findValue.
    ErrorCode findValueWhenRead(const char* name, int16_t length, int32_t* result) const;

    // Pass 1: the equ name of the current line (it enters the table in pass
    // 2), with its value where it stands when `known`.
    void noteEquWhenRead(const char* name, int16_t length, bool known, int32_t value);

    // Pass 1: whether a label or an equ name of that name stands above the
    // current line. `name` holds `length` readable characters.
    bool isDefinedWhenRead(const char* name, int16_t length) const;

    // Pass 1: the local label `name` (`length` characters, 1 to 32) in the
    // scope of the ordinary label `scope`, at `value`. Returns success,
    // errDuplicateSymbol or errTooManyLocals.
    ErrorCode addLocal(const std::string& scope, const char* name, int16_t length, int32_t value);

    // The value of the local label `name` in the scope of `scope`, or
    // errNoSuchSymbol.
    ErrorCode findLocal(const std::string& scope, const char* name, int16_t length, int32_t* result) const;

    // Pass 1: the next anonymous label of its kind ('-' for backward
    // references, '+' for forward ones) stands at `value`.
    void addAnonymous(char sign, int32_t value);

    // The value of anonymous label number `ordinal` (from 0, in source
    // order) of its kind, or errNoSuchSymbol when there is none.
    ErrorCode findAnonymous(char sign, int32_t ordinal, int32_t* result) const;

    // The number of local labels.
    int32_t localCount() const { return static_cast<int32_t>(locals_.size()); }

    // Local label i (0 to localCount() - 1, in definition order): its name
    // "scope@name" and its value.
    const std::string& localName(int32_t i) const { return locals_[static_cast<size_t>(i)].name; }
    int32_t localValue(int32_t i) const { return locals_[static_cast<size_t>(i)].value; }

    // The symbols in definition order: 0 to size() - 1.
    int16_t size() const { return count_; }
    const SymbolNode& operator[](int16_t i) const { return nodes_[i]; }

    // Calls `visit` for every symbol and local label in ascending name
    // order (a local label by its name "scope@name").
    void forEachInOrder(void (*visit)(const SymbolView& symbol, void* context), void* context) const;

private:
    struct IndexEntry;
    ErrorCode insert(char* name, int16_t length, bool isPublic, bool isEqu, int32_t value);

    SymbolNode* nodes_;    // in definition order
    int16_t* hashHeads_;   // each chain's first entry number plus one; 0: empty
    IndexEntry* index_;    // one entry per node, in the nodes' order
    int16_t count_ = 0;
    struct ValueWhenRead {
        bool known;
        int32_t value;
    };
    std::unordered_map<std::string, ValueWhenRead> equsWhenRead_;  // pass 1's equ names
    struct LocalLabel {
        std::string name;  // "scope@name"
        int32_t value;
    };
    // The place of "scope@name" in locals_, or -1; `hash` is localHash of it.
    int32_t findLocalIndex(const std::string& scope, const char* name, int16_t length, uint32_t hash) const;
    void growLocalIndex();
    std::vector<LocalLabel> locals_;      // in definition order
    // Open addressing over locals_: each slot a place in locals_ plus one
    // (0: empty), probed linearly from the name's hash; its size a power of
    // two, kept at most half full. Looked up without building the name.
    std::vector<int32_t> localSlots_;
    std::vector<uint32_t> localHashes_;   // each local label's hash, in locals_' order
    std::vector<int32_t> backward_, forward_;               // the anonymous labels, in source order
};
