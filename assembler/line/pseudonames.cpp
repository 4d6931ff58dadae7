#include "line/pseudonames.h"

#include "source/scanner.h"

namespace {

// A word of up to seven characters packed into one number, first character
// in the lowest byte, so that it is compared with a name in one step.
uint64_t packedWord(const char* word) {
    uint64_t packed = 0;
    for (int i = 0; word[i] != '\0'; ++i) packed |= static_cast<uint64_t>(static_cast<unsigned char>(word[i])) << (8 * i);
    return packed;
}

// The packed names in a table of 64 places, each at the place a multiplier
// found once sends it to, with no two in one place: a word is then compared
// with one name only, instead of with each in turn.
struct PackedNames {
    uint64_t multiplier = 0;
    static constexpr unsigned places = 64;  // a few times the names: a multiplier is found in a few tries
    uint64_t word[places] = {};
    int16_t code[places] = {};
    static unsigned place(uint64_t w, uint64_t m) { return static_cast<unsigned>((w * m) >> 58); }
    PackedNames() {
        for (uint64_t k = 1;; ++k) {
            uint64_t m = (0x9E3779B97F4A7C15ull * k) | 1;
            bool taken[places] = {};
            bool distinct = true;
            for (int16_t c = 0; c < pseudoNone && distinct; ++c) {
                unsigned at = place(packedWord(pseudoOperations[c].name), m);
                distinct = !taken[at];
                taken[at] = true;
            }
            if (!distinct) continue;
            multiplier = m;
            for (int16_t c = 0; c < pseudoNone; ++c) {
                uint64_t w = packedWord(pseudoOperations[c].name);
                word[place(w, m)] = w;
                code[place(w, m)] = c;
            }
            return;
        }
    }
    int16_t find(uint64_t w) const {
        unsigned at = place(w, multiplier);
        return word[at] == w ? code[at] : static_cast<int16_t>(pseudoNone);
    }
};
const PackedNames packedNames;

// The characters of a pseudo-operation's name (letters, digits and "."), letters in
// lower case; 0 for every other byte: one look-up per character instead of
// two class tests and a case fold.
struct WordCharacters {
    uint8_t of[256] = {};
    WordCharacters() {
        for (int c = 0; c < 256; ++c)
            if (isLetter(static_cast<char>(c)) || isDigit(static_cast<char>(c)) || c == '.')
                of[c] = static_cast<uint8_t>(toLower(static_cast<char>(c)));
    }
};
const WordCharacters wordCharacters;

}  // namespace

int16_t getPseudoOpCode(Scanner& scanner) {
    skipWhiteSpace(scanner);
    char* p = scanner.pointer;
    uint64_t word = 0;
    int length = 0;
    while (length < 7) {
        uint64_t c = wordCharacters.of[static_cast<unsigned char>(*p)];
        if (c == 0) break;
        word |= c << (8 * length);
        ++length;
        ++p;
    }
    scanner.pointer = p;

    char next = *p;
    if (!(next == '\0' || next == '\t' || next == '\n' || next == ' ' || next == ';')) return pseudoNone;
    if (length == 0) return pseudoNone;
    return packedNames.find(word);
}
