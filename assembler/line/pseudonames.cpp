#include "line/pseudonames.h"

#include <cstring>

#include "source/scanner.h"

// The name is read 16 characters at a time where the machine has the vector
// instructions and keeps the lowest byte first, else a character at a time.
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define PSEUDONAMES_VECTOR 1
#else
#define PSEUDONAMES_VECTOR 0
#endif

namespace {

// "dc." as the three lowest bytes of a word, and the codes of the constant
// data by the letter behind it (in lower case), pseudoNone for other bytes.
constexpr uint32_t constantDataPrefix = 'd' | 'c' << 8 | '.' << 16;
struct ConstantDataCodes {
    int16_t of[256] = {};
    constexpr ConstantDataCodes() {
        for (int16_t& code : of) code = pseudoNone;
        of['b'] = pseudoConstantBytes;
        of['w'] = pseudoConstantWords;
        of['l'] = pseudoConstantLongs;
    }
};
constexpr ConstantDataCodes constantDataCodes;

}  // namespace

#if !PSEUDONAMES_VECTOR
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
#endif

// Inlined into the line's evaluation in an optimised (link-time) build, as
// getOpCode is: the scan position then stays in a register.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
__attribute__((always_inline))
#endif
int16_t getPseudoOpCode(Scanner& scanner) {
    skipWhiteSpace(scanner);
    char* p = scanner.pointer;
    // "dc.b", "dc.w" and "dc.l", the names of most lines that hold no
    // instruction, by one comparison of their first three characters: the
    // scan position behind them is then known by the branch, where the name's
    // length measured would make everything read from there on wait for it.
    // The width is looked up, not tested: the three come in any order.
    uint32_t four;
    std::memcpy(&four, p, sizeof four);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (((four | 0x2020u) & 0xFFFFFFu) == constantDataPrefix) {
        const int16_t code = constantDataCodes.of[(four >> 24) | 0x20u];
        const char next = p[4];
        if (code != pseudoNone && (next == '\0' || next == '\t' || next == '\n' || next == ' ' || next == ';')) {
            scanner.pointer = p + 4;
            return code;
        }
    }
#endif
    uint64_t word = 0;
#if PSEUDONAMES_VECTOR
    // The word's length from one test of 16 characters, and its characters
    // from one load of 8 (the line's slack makes them readable), letters in
    // lower case: setting the case bit of each makes an upper case letter
    // the lower case one and leaves the digits and "." as they are.
    const __m128i v = load16(p);
    const __m128i letters = inRange16(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i characters = _mm_or_si128(_mm_or_si128(letters, inRange16(v, '0', 10)),
                                            _mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
    const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(characters));
    unsigned length = static_cast<unsigned>(__builtin_ctz(others));
    if (length > 7) length = 7;
    std::memcpy(&word, p, sizeof word);
    word = (word | 0x2020202020202020ull) & ((uint64_t{1} << (8 * length)) - 1);
    p += length;
#else
    int length = 0;
    while (length < 7) {
        uint64_t c = wordCharacters.of[static_cast<unsigned char>(*p)];
        if (c == 0) break;
        word |= c << (8 * length);
        ++length;
        ++p;
    }
#endif
    scanner.pointer = p;

    char next = *p;
    if (!(next == '\0' || next == '\t' || next == '\n' || next == ' ' || next == ';')) return pseudoNone;
    if (length == 0) return pseudoNone;
    return pseudoNameIndex.find(word);
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
