#include "line/constant.h"

#include <array>
#include <cstring>

#include "source/scanner.h"

namespace {

// The value of each hexadecimal digit, in either case; 16 for any other byte.
constexpr std::array<uint8_t, 256> buildDigitValues() {
    std::array<uint8_t, 256> values{};
    for (auto& v : values) v = 16;
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) {
        values[c] = static_cast<uint8_t>(c - 'a' + 10);
        values[c - 32] = static_cast<uint8_t>(c - 'a' + 10);
    }
    return values;
}
constexpr std::array<uint8_t, 256> digitValues = buildDigitValues();

// A run of digits in base 10 or 16 as an unsigned 32-bit number; false when it
// does not fit (the run is read to its end all the same).
bool readDigitsByByte(char*& at, unsigned base, int32_t* value) {
    char* p = at;
    uint64_t v = 0;
    bool tooLarge = false;
    for (;;) {
        unsigned digit = digitValues[static_cast<unsigned char>(*p)];
        if (digit >= base) break;
        ++p;
        v = v * base + digit;
        if (v > 0xFFFFFFFFu) {
            tooLarge = true;
            v = 0xFFFFFFFFu;
        }
    }
    at = p;
    if (tooLarge) return false;
    *value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

#if defined(__SSE2__)
// The same for a run of at most eight digits, which every value of 32 bits
// is in base 16 and most are in base 10, without a step per digit: the run's
// length comes from a test of 16 characters at once and its value from the
// eight bytes at p in a few operations on one 64-bit word. A loop per digit
// would end at a different place on nearly every number, a mispredicted
// branch each. Longer runs take the loop. Reads 16 bytes at p (the line's
// slack makes them readable).
inline uint64_t eightBytesAt(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

bool readDigits(char*& at, unsigned base, int32_t* value) {
    char* p = at;
    __m128i v = load16(p);
    __m128i digits = inRange16(v, '0', 10);
    if (base == 16) digits = _mm_or_si128(digits, inRange16(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 6));
    unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(digits));
    unsigned length = static_cast<unsigned>(__builtin_ctz(others));  // bit 16 and up are set
    if (length > 8) return readDigitsByByte(at, base, value);
    // The run's digits in the top `length` bytes, the first one lowest; the
    // bytes behind the run are shifted out (a run of none is no value: the
    // callers have seen a digit).
    uint64_t x = eightBytesAt(p);
    unsigned shift = 8 * (8 - length);
    uint64_t result;
    if (base == 16) {
        // '0'-'9' keep their low nibble; 'a'-'f' and 'A'-'F' have bit 6 set
        // and 1-6 in theirs.
        uint64_t d = (x & 0x0F0F0F0F0F0F0F0Full) + 9 * ((x >> 6) & 0x0101010101010101ull);
        d = length ? __builtin_bswap64(d << shift) : 0;  // the last digit in the lowest byte
        d = (d | (d >> 4)) & 0x00FF00FF00FF00FFull;
        d = (d | (d >> 8)) & 0x0000FFFF0000FFFFull;
        result = (d | (d >> 16)) & 0xFFFFFFFFull;
    } else {
        uint64_t d = length ? (x & 0x0F0F0F0F0F0F0F0Full) << shift : 0;
        d = d * 10 + (d >> 8);  // two digits in every other byte
        result = (((d & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
                  (((d >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    }
    at = p + length;
    *value = static_cast<int32_t>(static_cast<uint32_t>(result));
    return true;
}
#else
bool readDigits(char*& at, unsigned base, int32_t* value) { return readDigitsByByte(at, base, value); }
#endif

bool readHexValue(char*& p, int32_t* value) {
    ++p;  // "$"
    if (!isHexDigit(*p)) return false;
    return readDigits(p, 16, value);
}

bool readBinaryValue(char*& p, int32_t* value) {
    ++p;  // "%"
    if (*p != '0' && *p != '1') return false;
    uint32_t v = 0;
    while (*p == '0' || *p == '1') v = v * 2 + static_cast<uint32_t>(*p++ - '0');
    *value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

bool readValueAt(char*& p, int32_t* value) {
    if (isDigit(*p)) return readDigits(p, 10, value);
    if (*p == '$') return readHexValue(p, value);
    if (*p == '%') return readBinaryValue(p, value);
    return false;
}

bool getValue(Scanner& scanner, int32_t* value) {
    skipWhiteSpace(scanner);
    char* p = scanner.pointer;
    bool found = readValueAt(p, value);
    scanner.pointer = p;
    return found;
}
