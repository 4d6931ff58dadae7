/*
 * Converts an unsigned constant at pointer, choosing the base by its first character: a digit for
 * decimal, "$" for hexadecimal, "%" for binary.
 */
#include "readval.h"

#include "global.h"
#include "read.h"

namespace {

int16_t readDecimalValue(int32_t* value) {
    uint64_t v = 0;
    bool tooLarge = false;
    while (isDigit(*pointer)) {
        v = v * 10 + static_cast<uint64_t>(*pointer++ - '0');
        // Clamping keeps v from overflowing 64 bits however many digits follow, and the loop still
        // consumes them all before failing. 4294967295 is the largest value accepted and is stored
        // as -1.
        if (v > 0xFFFFFFFFu) {
            tooLarge = true;
            v = 0xFFFFFFFFu;
        }
    }
    if (tooLarge) return 0;
    *value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return 1;
}

int16_t readHexValue(int32_t* value) {
    ++pointer;  // "$"
    if (!isHexDigit(*pointer)) return 0;
    uint64_t v = 0;
    bool tooLarge = false;
    while (isHexDigit(*pointer)) {
        char c = toLower(*pointer++);
        v = v * 16 + static_cast<uint64_t>(isDigit(c) ? c - '0' : c - 'a' + 10);
        if (v > 0xFFFFFFFFu) {
            tooLarge = true;
            v = 0xFFFFFFFFu;
        }
    }
    if (tooLarge) return 0;
    *value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return 1;
}

int16_t readBinaryValue(int32_t* value) {
    ++pointer;  // "%"
    if (*pointer != '0' && *pointer != '1') return 0;
    // There is no range check here: digits beyond 32 push the leading ones out and the low 32 bits
    // remain.
    uint32_t v = 0;
    while (*pointer == '0' || *pointer == '1') v = v * 2 + static_cast<uint32_t>(*pointer++ - '0');
    *value = static_cast<int32_t>(v);
    return 1;
}

}  // namespace

int16_t getValue(int32_t* value) {
    skipWhiteSpace();
    if (isDigit(*pointer)) return readDecimalValue(value);
    if (*pointer == '$') return readHexValue(value);
    if (*pointer == '%') return readBinaryValue(value);
    return 0;
}
