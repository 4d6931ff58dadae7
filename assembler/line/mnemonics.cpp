#include "line/mnemonics.h"

#include <array>

#include "source/scanner.h"

namespace {

constexpr int letters = 26;

// Every word of three letters, case folded, numbered in base 26.
struct MnemonicIndex {
    int8_t mnemonicOf[letters * letters * letters] = {};
    constexpr MnemonicIndex() {
        for (int8_t& m : mnemonicOf) m = -1;
        for (int i = 0; i < numberMnemonics; ++i) {
            const char* m = mnemonics[i].name;
            mnemonicOf[((m[0] - 'a') * letters + (m[1] - 'a')) * letters + (m[2] - 'a')] = static_cast<int8_t>(i);
        }
    }
};

// Built from the sorted table when the program is compiled: every line of
// both passes asks for a mnemonic at least once, and one look-up costs less
// than seven rounds of binary search with their unpredictable branches. It
// finds exactly what the binary search over the table finds.
constexpr MnemonicIndex mnemonicIndex;

constexpr uint8_t notALetter = 0x80;

// Each letter's number in the alphabet (either case); notALetter for every
// other byte.
constexpr std::array<uint8_t, 256> buildLetterNumbers() {
    std::array<uint8_t, 256> numbers{};
    for (auto& n : numbers) n = notALetter;
    for (int c = 'a'; c <= 'z'; ++c) {
        numbers[c] = static_cast<uint8_t>(c - 'a');
        numbers[c - 32] = static_cast<uint8_t>(c - 'a');
    }
    return numbers;
}
constexpr std::array<uint8_t, 256> letterNumbers = buildLetterNumbers();

// The characters that may follow a mnemonic.
constexpr std::array<bool, 256> buildMnemonicEnds() {
    std::array<bool, 256> ends{};
    for (int c : {' ', '\t', '\n', '\0', '.', ';'}) ends[c] = true;
    return ends;
}
constexpr std::array<bool, 256> mnemonicEnds = buildMnemonicEnds();

inline unsigned letterNumber(char c) { return letterNumbers[static_cast<unsigned char>(c)]; }

}  // namespace

int16_t getOpCode(Scanner& scanner) {
    skipWhiteSpace(scanner);
    char* p = scanner.pointer;
    if (*p == '\0' || *p == ';') return opCodeNothing;

    // The three characters are looked at together (the line's slack makes
    // the ones behind a short line readable), so that a line costs one test
    // whatever it holds.
    unsigned a = letterNumber(p[0]), b = letterNumber(p[1]), c = letterNumber(p[2]);
    if ((a | b | c) & notALetter) {
        scanner.pointer = p + ((a & notALetter) ? 0 : (b & notALetter) ? 1 : 2);
        return opCodeNoMnemonic;
    }
    scanner.pointer = p + 3;
    if (!mnemonicEnds[static_cast<unsigned char>(p[3])]) return opCodeNoMnemonic;
    int8_t mnemonic = mnemonicIndex.mnemonicOf[(a * letters + b) * letters + c];
    return mnemonic < 0 ? opCodeNoMnemonic : mnemonic;
}
