#include "line/pseudonames.h"

#include "source/scanner.h"

namespace {

// The characters of a pseudo-operation's name (letters, digits and "."), letters in
// lower case; 0 for every other byte: one look-up per character instead of
// two class tests and a case fold.
struct WordCharacters {
    uint8_t of[256] = {};
    constexpr WordCharacters() {
        for (int c = 0; c < 256; ++c)
            if (isLetter(static_cast<char>(c)) || isDigit(static_cast<char>(c)) || c == '.')
                of[c] = static_cast<uint8_t>(toLower(static_cast<char>(c)));
    }
};
constexpr WordCharacters wordCharacters;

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
    return pseudoNameIndex.find(word);
}
