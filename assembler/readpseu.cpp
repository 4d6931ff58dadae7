#include "readpseu.h"

#include "global.h"
#include "read.h"

const char pseudoOpNames[pseudoNone][8] = {
    "dc.b", "dc.l", "dc.w", "incbin", "include", "org", "pad", "equ",
};

namespace {

// A word of up to seven characters packed into one number, first character
// in the lowest byte, so that it is compared with a name in one step.
uint64_t packedWord(const char* word) {
    uint64_t packed = 0;
    for (int i = 0; word[i] != '\0'; ++i) packed |= static_cast<uint64_t>(static_cast<unsigned char>(word[i])) << (8 * i);
    return packed;
}

struct PackedNames {
    uint64_t of[pseudoNone];
    PackedNames() {
        for (int16_t code = 0; code < pseudoNone; ++code) of[code] = packedWord(pseudoOpNames[code]);
    }
};
const PackedNames packedNames;

}  // namespace

int16_t getPseudoOpCode() {
    skipWhiteSpace();
    char* p = pointer;
    uint64_t word = 0;
    int length = 0;
    while ((isLetter(*p) || *p == '.') && length < 7) {
        word |= static_cast<uint64_t>(static_cast<unsigned char>(toLower(*p))) << (8 * length);
        ++length;
        ++p;
    }
    pointer = p;

    char next = *p;
    if (!(next == '\0' || next == '\t' || next == '\n' || next == ' ' || next == ';')) return pseudoNone;
    if (length == 0) return pseudoNone;
    for (int16_t code = 0; code < pseudoNone; ++code)
        if (packedNames.of[code] == word) return code;
    return pseudoNone;
}
