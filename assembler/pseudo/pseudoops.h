// PSEUDOOPS: the pseudo-operations, one row each: its name, what the pass
// does around it (org, label, listing, the bytes it places, the file name it
// reads) and its handler. The handlers of "org", "equ", "include", "incbin"
// and "pad" and the reader of "dc.b", "dc.w" and "dc.l" are here too. Adding
// a pseudo-operation is adding a code, a row and its handler.
#pragma once

#include <cstdint>

#include "core/errors.h"

struct LineContext;
struct Scanner;

enum PseudoOpCode : int16_t {
    pseudoConstantBytes = 0,  // "dc.b"
    pseudoConstantLongs = 1,  // "dc.l"
    pseudoConstantWords = 2,  // "dc.w"
    pseudoIncbin = 3,
    pseudoInclude = 4,
    pseudoOrg = 5,
    pseudoPad = 6,
    pseudoEqu = 7,
    // Directives with a leading dot.
    pseudoIf = 8,
    pseudoElseif = 9,
    pseudoElse = 10,
    pseudoEndif = 11,
    pseudoIfdef = 12,
    pseudoIfndef = 13,
    pseudoError = 14,
    pseudoAssert = 15,
    // What the code below runs with, for the explanation's register widths.
    pseudoAccumulator8 = 16,   // ".a8"
    pseudoAccumulator16 = 17,  // ".a16"
    pseudoIndex8 = 18,         // ".i8"
    pseudoIndex16 = 19,        // ".i16"
    pseudoMacro = 20,
    pseudoEndm = 21,
    pseudoRept = 22,
    pseudoEndr = 23,
    pseudoNone = 24,
};

// What a pseudo-operation does with the label in front of it.
enum LabelUse : uint8_t {
    labelAtProgramCounter,  // defined in pass 1 with the program counter, as before an instruction
    labelRefused,           // "cannot label org statement"
    labelIsTheName,         // the name the handler gives a value: entered in pass 2, at its line
    labelNotOnDirective,    // "cannot label a directive"
};

// The line a handler works on, beside its scanner: the label in front of
// the pseudo-operation (not terminated), and what it places.
struct PseudoLine {
    char* label;
    int16_t labelLength;  // 0: no label
    bool isPublic;
    int32_t dataSize;     // out: bytes placed in the image
    int32_t value;        // out: the value the line gives its label (labelIsTheName)
    bool knownWhenRead;   // out, pass 1 (labelIsTheName): the value is known where the line stands
    int32_t valueWhenRead;  // out: that value
};

// A handler reads its operand at the scanner's pointer (right after the
// name) and leaves it behind what it read; the pass then checks that only a
// comment follows. The handlers change the image, the symbol table and the
// include stack.
using PseudoHandler = ErrorCode (*)(Scanner& scanner, const LineContext& context, PseudoLine& line);

struct PseudoOperation {
    PseudoOpCode code;       // its row's number
    const char* name;        // lower case; matched in any case
    bool needsOrg;           // "attempt to define code before org has been set" before org
    LabelUse label;
    bool listsItsLine;       // the listing shows the line (include's is not listed)
    bool placesBytes;        // its dataSize bytes are image bytes at the program counter
    bool readsFileName;      // its operand is a file name between double quotes
    bool opensOrClosesBlock; // a conditional directive: read even in the lines a condition skips
    uint8_t itemBytes;       // constant data: the bytes of each item (dc.b 1, dc.w 2, dc.l 3); else 0
    PseudoHandler handler;   // null for constant data, which processConstantData reads
};

// The rows, in code order.
extern const PseudoOperation pseudoOperations[pseudoNone];

// A word of up to seven characters packed into one number, first character
// in the lowest byte, so that it is compared with a name in one step.
constexpr uint64_t packedWord(const char* word) {
    uint64_t packed = 0;
    for (int i = 0; word[i] != '\0'; ++i) packed |= static_cast<uint64_t>(static_cast<unsigned char>(word[i])) << (8 * i);
    return packed;
}

// The rows' packed names in a table of 64 places, each at the place a
// multiplier sends it to, with no two in one place: a word is then compared
// with one name only, instead of with each in turn (the name look-up,
// PSEUDONAMES). Built from the rows when the program is compiled.
struct PseudoNameIndex {
    static constexpr unsigned places = 64;  // a few times the names: a multiplier is found in a few tries
    uint64_t multiplier = 0;
    uint64_t word[places] = {};
    int16_t code[places] = {};
    static constexpr unsigned place(uint64_t w, uint64_t m) { return static_cast<unsigned>((w * m) >> 58); }
    constexpr explicit PseudoNameIndex(const PseudoOperation (&rows)[pseudoNone]) {
        for (uint64_t k = 1;; ++k) {
            uint64_t m = (0x9E3779B97F4A7C15ull * k) | 1;
            bool taken[places] = {};
            bool distinct = true;
            for (int16_t c = 0; c < pseudoNone && distinct; ++c) {
                unsigned at = place(packedWord(rows[c].name), m);
                distinct = !taken[at];
                taken[at] = true;
            }
            if (!distinct) continue;
            multiplier = m;
            for (int16_t c = 0; c < pseudoNone; ++c) {
                uint64_t w = packedWord(rows[c].name);
                word[place(w, m)] = w;
                code[place(w, m)] = c;
            }
            return;
        }
    }
    // The code of the packed name w; pseudoNone when no row has it.
    constexpr int16_t find(uint64_t w) const {
        unsigned at = place(w, multiplier);
        return word[at] == w ? code[at] : static_cast<int16_t>(pseudoNone);
    }
};
extern const PseudoNameIndex pseudoNameIndex;

// The operand of a constant-data line (dc.b, dc.w, dc.l): a list of
// expressions of `itemBytes` bytes each (1 to 3; and, for bytes, strings),
// their range checked and their bytes written in pass 2; line.dataSize is
// then the bytes placed. One reader for the three, called directly by the
// pass: the widths come in any order, and they differ only in data.
ErrorCode processConstantData(Scanner& scanner, const LineContext& context, int itemBytes, PseudoLine& line);

inline const PseudoOperation* pseudoOperationOf(int16_t code) {
    return code >= 0 && code < pseudoNone ? &pseudoOperations[code] : nullptr;
}
