#include "line/mnemonics.h"

#include <array>
#include <cstring>

#include "source/scanner.h"

namespace {

// A mnemonic's three letters in lower case as one number, the first in the
// lowest byte.
constexpr uint32_t keyOf(const char* m) {
    return static_cast<uint32_t>(static_cast<unsigned char>(m[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(m[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(m[2])) << 16;
}

// The same of the three characters at p, read at once where the machine
// keeps the lowest byte first.
inline uint32_t wordAt(const char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word & 0xFFFFFFu;
#else
    return keyOf(p);
#endif
}

// Every mnemonic in a slot of its own of 256, found by a multiplication:
// a line's first word is looked up with one load of its three characters,
// one multiplication and one comparison, whatever it holds, instead of a
// test of each character that goes either way from line to line. A slot
// holds the mnemonic's key (0 in an empty slot, which no word matches) and
// its index in the top byte.
constexpr uint32_t hashFactor = 0x02472e1bu;
constexpr unsigned slotOf(uint32_t key) { return (key * hashFactor) >> 24; }

struct MnemonicSlots {
    uint32_t slot[256] = {};
    bool perfect = true;  // no two mnemonics in one slot
    constexpr MnemonicSlots() {
        for (int i = 0; i < numberMnemonics; ++i) {
            uint32_t key = keyOf(mnemonics[i].name);
            uint32_t& s = slot[slotOf(key)];
            if (s != 0) perfect = false;
            s = key | static_cast<uint32_t>(i) << 24;
        }
    }
};
constexpr MnemonicSlots mnemonicSlots;
static_assert(mnemonicSlots.perfect, "two mnemonics share a slot: choose another hashFactor");

// The characters that may follow a mnemonic.
constexpr std::array<bool, 256> buildMnemonicEnds() {
    std::array<bool, 256> ends{};
    for (int c : {' ', '\t', '\n', '\0', '.', ';'}) ends[c] = true;
    return ends;
}
constexpr std::array<bool, 256> mnemonicEnds = buildMnemonicEnds();

// Whether the three characters of `key` (their case bits set) are
// letters, told by a few operations on the characters themselves: the
// lines of a program are of every kind in any order, so the branch on what
// a line's first word is goes the wrong way often, and is found out so
// much the sooner than behind the look-up of the mnemonic, which nearly
// always agrees with it then.
inline bool threeLetters(uint32_t key) {
    const uint32_t low = key & 0x7F7F7Fu;
    // The top bit of each byte: at least "a", above "z", outside ASCII.
    const uint32_t fromA = low + 0x1F1F1Fu, pastZ = low + 0x050505u;
    return (fromA & ~pastZ & ~key & 0x808080u) == 0x808080u;
}

// Where the scan stands after a word that is no mnemonic: on the first of
// its three characters that is not a letter, or behind them. Counted, not
// tested one by one: the words that are no mnemonic (labels, the
// pseudo-operations' names) are of every shape.
inline char* afterNoMnemonic(char* p) {
    unsigned a = isLetter(p[0]), b = a & isLetter(p[1]), c = b & isLetter(p[2]);
    return p + (a + b + c);
}

}  // namespace

// Inlined into the line's evaluation in an optimised (link-time) build: the
// scan position then stays in a register instead of passing through memory
// at the call, at the start of every line's chain of steps.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
__attribute__((always_inline))
#endif
int16_t getOpCode(Scanner& scanner) {
    skipWhiteSpace(scanner);
    char* p = scanner.pointer;
    // The three characters and the one behind them are read together (the
    // line's slack makes the ones behind a short line readable). Setting
    // the case bit of each makes an upper case letter the lower case one
    // and no other character a letter: the key then matches a mnemonic's
    // exactly when the word is that mnemonic in any case.
    // The end of the line or a comment first, in one test: of the lines
    // that hold no instruction, the rarer kind, and told by the first
    // character alone.
    const unsigned first = static_cast<unsigned char>(*p);
    if ((first == 0) | (first == ';')) return opCodeNothing;
    uint32_t key = wordAt(p) | 0x202020u;
    if (threeLetters(key)) {
        uint32_t slot = mnemonicSlots.slot[slotOf(key)];
        if ((slot & 0xFFFFFFu) == key && mnemonicEnds[static_cast<unsigned char>(p[3])]) {
            scanner.pointer = p + 3;
            return static_cast<int16_t>(slot >> 24);
        }
    }
    scanner.pointer = afterNoMnemonic(p);
    return opCodeNoMnemonic;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
