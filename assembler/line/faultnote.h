// FAULTNOTE: where a reader of a line failed and why, kept for the
// explanation ("explain"). The readers only leave a note where they fail (on
// error paths alone); the explanation works out columns and details from the
// line and the note once an error is explained. A line that assembles pays
// nothing.
#pragma once

#include <cstdint>

#include "core/errors.h"

struct LineContext;

// The functions below run on error paths and rare events only: marked cold,
// so that the compiler keeps them out of the way of the parsers that call
// them (their calls do not count against inlining the hot code).
#if defined(__GNUC__)
#define DIAGNOSE_COLD __attribute__((cold, noinline))
#else
#define DIAGNOSE_COLD
#endif

// What a fault note says about the fault, and what its position is. The
// readers note the scan position as they leave it, so that they keep
// nothing extra while they read; the printer finds the start from there.
enum FaultKind : int16_t {
    faultAtPosition,      // the character at the position is wrong
    faultNotAnOperand,    // an expression operand was expected at the position
    faultBadConstant,     // the constant that ends at the position cannot be read
    faultUndefinedName,   // the name that ends at the position is not defined
    faultDivisionByZero,  // the divisor that ends at the position is zero
    faultDataOutOfRange,  // the data item read up to the position: value outside lowest..highest
    faultGroupNotClosed,  // a group's ")" was expected at the position
    faultGroupTooDeep,    // the group opened at the position is nested too deeply
    faultBadCharacterConstant,  // the quote at the position opens no 'c' of one character
    faultUndefinedLocal,        // the local label "@name" at the position is not in the scope
    faultNoAnonymousLabel,      // no anonymous label answers the run of signs at the position
};

// The last fault noted on the line being handled. The pass owns it, empties
// it before each line and hands it to the readers through the line's context
// (only with "explain").
struct FaultNote {
    bool present = false;
    FaultKind kind = faultAtPosition;
    const char* where = nullptr;
    int32_t value = 0, lowest = 0, highest = 0;
};

// Error paths only: remembers what went wrong and where (a position in the
// scanner's line) in the context's note, when it has one. Returns `code`, so
// that a failing reader can write "return noteFault(...)". The encoder notes
// nothing: the explanation reads its faults from the line's evaluation and
// the encoder's facts.
DIAGNOSE_COLD ErrorCode noteFault(const LineContext& context, ErrorCode code, FaultKind kind, const char* where);
DIAGNOSE_COLD ErrorCode noteFaultValue(const LineContext& context, ErrorCode code, FaultKind kind, const char* where,
                                       int32_t value, int32_t lowest, int32_t highest);
// The same for the expression reader, which has no error code of its own:
// the reader that called it reports the line's error.
DIAGNOSE_COLD void noteExpressionFault(const LineContext& context, FaultKind kind, const char* where);
