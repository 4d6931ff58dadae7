// NAMES: reads a name at the scan position, for a label definition or a
// symbol reference, with the optional "public " prefix.
#pragma once

#include <cstdint>

#include "core/errors.h"
#include "line/linecontext.h"
#include "source/scanner.h"

// Whether a "public " prefix (any case, then one blank) starts at p. Only a
// "p" can start it: one test for every other name.
inline bool startsPublicPrefix(const char* p) {
    static constexpr char prefix[] = "public";
    if (toLower(*p) != 'p') return false;
    int matched = 1;
    while (matched < 6 && toLower(p[matched]) == prefix[matched]) ++matched;
    return matched == 6 && p[6] == ' ';
}
constexpr int publicPrefixLength = 7;

// What kind of label a line defines.
enum LabelKind : uint8_t {
    labelOrdinary,  // a name: a symbol, and the scope of the local labels below it
    labelLocal,     // "@name": a name in the scope of the ordinary label above it
    labelBackward,  // "-", for the operands "-", "--", ... below it
    labelForward,   // "+", for the operands "+", "++", ... above it
};

// Skips white space, steps over a "public " prefix (any case, one blank,
// setting *isPublic), then reads letters, digits and "_" into `name` (the
// first 32 are kept, the rest are read over) and steps over a ":" that
// directly follows. `name` needs room for 33 characters and is not
// terminated; *start is left on the name's first character in the line.
// Returns success, or errIllegalLabel when no name was read or it starts
// with a digit.
// A line may also start with a local label, "@" and a name (*kind
// labelLocal, `name` without the "@"), or with "-" or "+" alone, followed by
// white space or the line's end (labelBackward, labelForward; `name` holds
// the sign).
ErrorCode getLabel(Scanner& scanner, const LineContext& context, char* name, int16_t* length, bool* isPublic,
                 char** start, LabelKind* kind);

// The same at p without skipping white space and without copying: *name is
// left on the name's first character in the line and *length holds the
// characters kept (at most 32); p ends where pointer would.
ErrorCode readNameAt(const LineContext& context, char*& p, char** name, int16_t* length, bool* isPublic);
