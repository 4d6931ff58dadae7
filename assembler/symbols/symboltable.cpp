#include "symbols/symboltable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "source/scanner.h"

namespace {

constexpr uint32_t hashBits = 14;
constexpr uint32_t hashSize = 1u << hashBits;  // twice the symbol limit

// A name as four 64-bit words, zero behind its last character: hashing and
// comparing one costs the same few operations whatever its length.
struct NameKey {
    uint64_t word[4];
};
// The name's significant characters fill a key; a line holds that many
// readable bytes behind any name (its slack), which keyOfLineName reads;
// copyShort copies up to 32 bytes.
static_assert(sizeof(NameKey) == maxNameLength, "a key holds every significant character of a name");
static_assert(scanSlack >= maxNameLength, "a name's key is read from the line in whole");
static_assert(maxNameLength <= 32, "copyShort copies at most 32 bytes");

// `length` characters (at most 32) of `name`; reads no byte beyond them.
NameKey keyOf(const char* name, int16_t length) {
    char padded[sizeof(NameKey)] = {};
    copyShort(padded, name, static_cast<size_t>(length));
    NameKey key;
    std::memcpy(key.word, padded, sizeof key.word);
    return key;
}

#if defined(__SSE2__)
// From byte 32 - length on, `length` bytes of 0xFF and then zeros: the mask of
// a name of that length.
constexpr unsigned char lineNameMask[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The key of a name standing in a source line, which has 32 readable bytes
// from the name on (the line's slack), in two registers: the two 16-byte
// pieces with the bytes from `length` on masked off, the same key as keyOf
// without a branch on the length.
struct LineNameKey {
    __m128i low, high;
};
LineNameKey keyOfLineName(const char* name, int16_t length) {
    const unsigned char* mask = lineNameMask + maxNameLength - length;
    return {_mm_and_si128(load16(name), _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask))),
            _mm_and_si128(load16(name + 16), _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 16)))};
}
#endif

bool sameKey(const NameKey& a, const NameKey& b) {
    return ((a.word[0] ^ b.word[0]) | (a.word[1] ^ b.word[1]) | (a.word[2] ^ b.word[2]) |
            (a.word[3] ^ b.word[3])) == 0;
}

// The top bits of each word's product with an odd constant depend on all of
// the word's bits; four products side by side and their exclusive or are a
// short chain between the name and its chain's head.
uint32_t hashWords(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3) {
    uint64_t h = (w0 * 0x9E3779B97F4A7C15ull ^ w1 * 0xC2B2AE3D27D4EB4Full) ^
                 (w2 * 0x165667B19E3779F9ull ^ w3 * 0xD6E8FEB86659FD93ull);
    return static_cast<uint32_t>(h >> (64 - hashBits));
}

uint32_t hashKey(const NameKey& key) { return hashWords(key.word[0], key.word[1], key.word[2], key.word[3]); }

}  // namespace

// The hash index: one entry per node, in the nodes' order, holding what a
// lookup needs in one place (a probe then touches one cache line, not the
// key, the node and its chain link apart).
struct SymbolTable::IndexEntry {
    NameKey key;
    int32_t value;  // the node's value, copied (nodes never change)
    int16_t next;   // next entry in the same hash chain, or -1
};

namespace {

// The entry (and node) number of a name, or -1.
template <class Entry>
int16_t findEntry(const int16_t* hashHeads, const Entry* index, const NameKey& key, uint32_t hash) {
    for (int16_t i = static_cast<int16_t>(hashHeads[hash] - 1); i >= 0; i = index[i].next)
        if (sameKey(index[i].key, key)) return i;
    return -1;
}

}  // namespace

SymbolTable::SymbolTable() {
    // Nodes past count_ are never read: they are left as they come, so that
    // a run with few names touches few of the table's pages. A fresh table
    // of heads is all zeros, every chain empty: cleared as one block.
    nodes_ = new SymbolNode[maxSymbols];
    try {
        hashHeads_ = new int16_t[hashSize]();
        try {
            index_ = new IndexEntry[maxSymbols];
        } catch (...) {
            delete[] hashHeads_;
            throw;
        }
    } catch (...) {
        delete[] nodes_;
        throw;
    }
}

SymbolTable::~SymbolTable() {
    delete[] nodes_;
    delete[] hashHeads_;
    delete[] index_;
}

ErrorCode SymbolTable::insert(char* name, int16_t length, bool isPublic, bool isEqu, int32_t value) {
    if (count_ >= maxSymbols) return errTooManySymbols;
    name[length] = '\0';
    NameKey key = keyOf(name, length);
    uint32_t h = hashKey(key);
    if (findEntry(hashHeads_, index_, key, h) >= 0) return errDuplicateSymbol;
    SymbolNode& node = nodes_[count_];
    std::memcpy(node.name, name, static_cast<size_t>(length) + 1);
    node.isPublic = isPublic;
    node.isEqu = isEqu;
    node.value = value;
    index_[count_] = {key, value, static_cast<int16_t>(hashHeads_[h] - 1)};
    hashHeads_[h] = static_cast<int16_t>(count_ + 1);
    ++count_;
    return success;
}

ErrorCode SymbolTable::findValue(const char* name, int16_t length, int32_t* result) const {
#if defined(__SSE2__)
    // The key hashed and compared in its registers (pass 2 looks up every
    // name it reads): it never goes through memory.
    const LineNameKey key = keyOfLineName(name, length);
    const __m128i low = key.low, high = key.high;
    const uint32_t h = hashWords(static_cast<uint64_t>(_mm_cvtsi128_si64(low)),
                                 static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(low, low))),
                                 static_cast<uint64_t>(_mm_cvtsi128_si64(high)),
                                 static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(high, high))));
    for (int16_t i = static_cast<int16_t>(hashHeads_[h] - 1); i >= 0; i = index_[i].next) {
        const IndexEntry& entry = index_[i];
        const __m128i same =
            _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entry.key.word)), low),
                          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entry.key.word + 2)), high));
        if (_mm_movemask_epi8(same) == 0xFFFF) {
            *result = entry.value;
            return success;
        }
    }
    return errNoSuchSymbol;
#else
    NameKey key = keyOf(name, length);
    int16_t i = findEntry(hashHeads_, index_, key, hashKey(key));
    if (i < 0) return errNoSuchSymbol;
    *result = index_[i].value;
    return success;
#endif
}

ErrorCode SymbolTable::findValueWhenRead(const char* name, int16_t length, int32_t* result) const {
    if (findValue(name, length, result) == success) return success;
    auto it = equsWhenRead_.find(std::string(name, static_cast<size_t>(length)));
    if (it == equsWhenRead_.end() || !it->second.known) return errNoSuchSymbol;
    *result = it->second.value;
    return success;
}

void SymbolTable::noteEquWhenRead(const char* name, int16_t length, bool known, int32_t value) {
    equsWhenRead_.emplace(std::string(name, static_cast<size_t>(length)), ValueWhenRead{known, value});
}

bool SymbolTable::isDefinedWhenRead(const char* name, int16_t length) const {
    NameKey key = keyOf(name, length);
    return findEntry(hashHeads_, index_, key, hashKey(key)) >= 0 ||
           equsWhenRead_.count(std::string(name, static_cast<size_t>(length))) > 0;
}

namespace {

// FNV-1a over the bytes of "scope@name", taken from its two parts.
inline uint32_t localHash(const std::string& scope, const char* name, int16_t length) {
    uint32_t h = 2166136261u;
    for (char c : scope) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    h = (h ^ static_cast<unsigned char>('@')) * 16777619u;
    for (int16_t i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
    return h;
}

// Whether `full` is "scope@name".
inline bool isLocalName(const std::string& full, const std::string& scope, const char* name, int16_t length) {
    size_t n = scope.size();
    return full.size() == n + 1 + static_cast<size_t>(length) && full[n] == '@' &&
           std::memcmp(full.data(), scope.data(), n) == 0 &&
           std::memcmp(full.data() + n + 1, name, static_cast<size_t>(length)) == 0;
}

}  // namespace

int32_t SymbolTable::findLocalIndex(const std::string& scope, const char* name, int16_t length,
                                    uint32_t hash) const {
    if (localSlots_.empty()) return -1;
    size_t mask = localSlots_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        int32_t entry = localSlots_[slot];
        if (entry == 0) return -1;
        size_t i = static_cast<size_t>(entry - 1);
        if (localHashes_[i] == hash && isLocalName(locals_[i].name, scope, name, length))
            return entry - 1;
    }
}

void SymbolTable::growLocalIndex() {
    size_t size = localSlots_.empty() ? 64 : localSlots_.size() * 2;
    localSlots_.assign(size, 0);
    size_t mask = size - 1;
    for (size_t i = 0; i < locals_.size(); ++i) {
        size_t slot = localHashes_[i] & mask;
        while (localSlots_[slot] != 0) slot = (slot + 1) & mask;
        localSlots_[slot] = static_cast<int32_t>(i + 1);
    }
}

ErrorCode SymbolTable::addLocal(const std::string& scope, const char* name, int16_t length, int32_t value) {
    uint32_t hash = localHash(scope, name, length);
    if (findLocalIndex(scope, name, length, hash) >= 0) return errDuplicateSymbol;
    if (locals_.size() >= static_cast<size_t>(maxLocalLabels)) return errTooManyLocals;
    std::string full;
    full.reserve(scope.size() + 1 + static_cast<size_t>(length));
    full.append(scope).push_back('@');
    full.append(name, static_cast<size_t>(length));
    locals_.push_back({std::move(full), value});
    localHashes_.push_back(hash);
    if (locals_.size() * 2 > localSlots_.size()) {
        growLocalIndex();
    } else {
        size_t mask = localSlots_.size() - 1;
        size_t slot = hash & mask;
        while (localSlots_[slot] != 0) slot = (slot + 1) & mask;
        localSlots_[slot] = static_cast<int32_t>(locals_.size());
    }
    return success;
}

ErrorCode SymbolTable::findLocal(const std::string& scope, const char* name, int16_t length, int32_t* result) const {
    int32_t i = findLocalIndex(scope, name, length, localHash(scope, name, length));
    if (i < 0) return errNoSuchSymbol;
    *result = locals_[static_cast<size_t>(i)].value;
    return success;
}

void SymbolTable::addAnonymous(char sign, int32_t value) { (sign == '-' ? backward_ : forward_).push_back(value); }

ErrorCode SymbolTable::findAnonymous(char sign, int32_t ordinal, int32_t* result) const {
    const std::vector<int32_t>& labels = sign == '-' ? backward_ : forward_;
    if (ordinal < 0 || static_cast<size_t>(ordinal) >= labels.size()) return errNoSuchSymbol;
    *result = labels[static_cast<size_t>(ordinal)];
    return success;
}

void SymbolTable::forEachInOrder(void (*visit)(const SymbolView& symbol, void* context), void* context) const {
    // Zero-terminated names compared as unsigned bytes.
    std::vector<SymbolView> order;
    order.reserve(static_cast<size_t>(count_) + locals_.size());
    for (int16_t i = 0; i < count_; ++i)
        order.push_back({nodes_[i].name, nodes_[i].isPublic, nodes_[i].isEqu, nodes_[i].value});
    for (const LocalLabel& l : locals_) order.push_back({l.name.c_str(), false, false, l.value});
    std::sort(order.begin(), order.end(),
              [](const SymbolView& a, const SymbolView& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const SymbolView& symbol : order) visit(symbol, context);
}
