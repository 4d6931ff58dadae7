/*
 * Keeps the assembler's symbols in one array in definition order and finds them by name through a
 * hash index, whose chains link nodes by array position. createSymbolTable has to run before
 * anything is added or looked up, because both read the index it allocates. Ordered walks and the
 * label listing sort a temporary array of pointers, so the nodes never move and the chains stay
 * valid.
 */
#include "symtable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "global.h"
#include "reperror.h"

namespace {

constexpr uint32_t hashSize = 16384;  // a power of two, twice the symbol limit
int16_t* hashHeads = nullptr;

// FNV-1a over the name's bytes; the mask replaces a modulo only because hashSize is a power of
// two.
uint32_t hashName(const char* name, int16_t length) {
    uint32_t h = 2166136261u;
    for (int16_t i = 0; i < length; ++i) {
        h ^= static_cast<unsigned char>(name[i]);
        h *= 16777619u;
    }
    return h & (hashSize - 1);
}

// The node of a terminated name, or -1.
int16_t findSymbol(const char* name, int16_t length) {
    // Comparing length + 1 bytes includes the terminator, so "ab" does not match a stored "abc".
    for (int16_t i = hashHeads[hashName(name, length)]; i >= 0; i = symbolTable[i].next)
        if (std::memcmp(symbolTable[i].name, name, static_cast<size_t>(length) + 1) == 0) return i;
    return -1;
}

int16_t insertSymbol(char* name, int16_t length, uint8_t isPublic, uint8_t isEqu, int32_t value) {
    // Checked before the duplicate test, so a full table reports errTooManySymbols even for a name
    // it already holds.
    if (numberSymbols >= maxSymbols) return errTooManySymbols;
    name[length] = '\0';
    if (findSymbol(name, length) >= 0) return errDuplicateSymbol;
    SymbolNode& node = symbolTable[numberSymbols];
    std::memcpy(node.name, name, static_cast<size_t>(length) + 1);
    node.isPublic = isPublic;
    node.isEqu = isEqu;
    node.value = value;
    uint32_t h = hashName(name, length);
    // The new node becomes the chain's head; the old head, or -1 for an empty chain, follows it.
    node.next = hashHeads[h];
    hashHeads[h] = numberSymbols;
    ++numberSymbols;
    return success;
}

// The nodes in ascending name order: zero-terminated strings compared as
// unsigned bytes.
std::vector<const SymbolNode*> sortedSymbols() {
    std::vector<const SymbolNode*> order;
    order.reserve(static_cast<size_t>(numberSymbols));
    for (int16_t i = 0; i < numberSymbols; ++i) order.push_back(&symbolTable[i]);
    std::sort(order.begin(), order.end(), [](const SymbolNode* a, const SymbolNode* b) {
        return std::strcmp(a->name, b->name) < 0;
    });
    return order;
}

}  // namespace

void createSymbolTable() {
    destroySymbolTable();
    symbolTable = new SymbolNode[maxSymbols]();
    hashHeads = new int16_t[hashSize];
    // Empty has to be -1, as 0 is the first symbol's position.
    std::fill(hashHeads, hashHeads + hashSize, static_cast<int16_t>(-1));
    numberSymbols = 0;
    nullBytes = new uint8_t[workAreaSize]();
    buffer = new uint8_t[workAreaSize];
}

void destroySymbolTable() {
    delete[] nullBytes;
    nullBytes = nullptr;
    delete[] buffer;
    buffer = nullptr;
    delete[] symbolTable;
    symbolTable = nullptr;
    delete[] hashHeads;
    hashHeads = nullptr;
    numberSymbols = 0;
}

int16_t addSymbol(char* name, int16_t length, uint8_t isPublic, int32_t value) {
    return insertSymbol(name, length, isPublic, 0, value);
}

int16_t addEquSymbol(char* name, int16_t length, uint8_t isPublic, int32_t value) {
    return insertSymbol(name, length, isPublic, 1, value);
}

int16_t getSymbolValue(char* name, int16_t length, int32_t* result) {
    // Pass 1 accepts any name as 0, so a forward reference is no error there; unknown names are
    // reported in later passes.
    if (assemblyPass == 1) {
        *result = 0;
        return success;
    }
    name[length] = '\0';
    int16_t i = findSymbol(name, length);
    if (i < 0) return errNoSuchSymbol;
    *result = symbolTable[i].value;
    return success;
}

void forEachSymbolInOrder(void (*visit)(const SymbolNode& node, void* context), void* context) {
    for (const SymbolNode* node : sortedSymbols()) visit(*node, context);
}

// The cast through uint32_t prints a value of -1 as $ffffffff even where long has 64 bits.
void printSymbols(uint8_t publicOnly) {
    for (const SymbolNode* node : sortedSymbols())
        if (!publicOnly || node->isPublic)
            std::fprintf(labelFilePtr, "%s equ $%lx\n", node->name,
                         static_cast<unsigned long>(static_cast<uint32_t>(node->value)));
}
