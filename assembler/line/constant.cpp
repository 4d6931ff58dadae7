#include "line/constant.h"

#include <array>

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
bool readDigits(char*& at, unsigned base, int32_t* value) {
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
