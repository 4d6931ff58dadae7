#include "line/evaluateline.h"

#include "core/errors.h"
#include "line/mnemonics.h"
#include "line/names.h"
#include "line/operand.h"
#include "line/pseudonames.h"
#include "source/scanner.h"

namespace {

#if defined(__GNUC__)
#define EVALUATE_INLINE __attribute__((always_inline)) inline
#else
#define EVALUATE_INLINE inline
#endif

// The places are counted from `line`, the start of the line, which stays in
// a register through the evaluation.
int16_t placeOf(const char* line, const char* at) { return static_cast<int16_t>(at - line); }

EVALUATE_INLINE void readInstruction(Scanner& scanner, const LineContext& context, LineRecord& r, const char* line) {
    skipWhiteSpace(scanner);
    r.operandAt = placeOf(line, scanner.pointer);
    OperandRead read = getOperandAt(scanner.pointer, context, &r.operandValue);
    scanner.pointer = read.end;
    r.code = read.code;
    r.addressingMode = read.mode;
    if (r.code != success) return;
    // Most operands end where the expression reader already stepped over the
    // white space behind them: test first, step only when that fails.
    if (*scanner.pointer == '\0' || *scanner.pointer == ';') return;
    skipWhiteSpace(scanner);
    if (*scanner.pointer == '\0' || *scanner.pointer == ';') return;
    r.code = errExpectedCommentOrNewline;
}

// The mnemonic or the pseudo-operation name behind `from`, where the scan
// stands: true when the line is one of them or ends there (the record is
// then complete), false when neither stands there (wordAt is then where the
// word stands). A pseudo-operation's text is read by its handler: the
// record only keeps where it starts, and pointer stays right after the name.
EVALUATE_INLINE bool readWord(Scanner& scanner, const LineContext& context, LineRecord& r, const char* line,
                              char* from) {
    r.opCode = getOpCode(scanner);
    if (r.opCode == opCodeNothing) return true;
    if (r.opCode < numberMnemonics) {
        r.wordAt = placeOf(line, scanner.pointer - 3);  // a mnemonic has three letters
        readInstruction(scanner, context, r, line);
        return true;
    }
    scanner.pointer = from;
    r.pseudoOpCode = getPseudoOpCode(scanner);
    r.wordAt = placeOf(line, skipWhiteSpaceAt(from));
    if (r.pseudoOpCode == pseudoNone) return false;
    r.operandAt = placeOf(line, skipWhiteSpaceAt(scanner.pointer));
    return true;
}

}  // namespace

// Inlined into the pass's loop in an optimised (link-time) build, whose
// registers it then shares: the pass is large enough for the compiler to
// keep it a call of its own otherwise, which saves and restores them and
// passes the record through memory on every line.
// (Without "inline", which its one caller in another file rules out, the
// compiler warns that it might not be: with link-time optimisation it is.)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
__attribute__((always_inline))
#endif
LineRecord evaluateLine(Scanner& scanner, const LineContext& context) {
    LineRecord r;
    r.labelLength = 0;
    r.isPublic = false;  // passed on with every pseudo-operation, a label or not
    r.pseudoOpCode = pseudoNone;
    r.labelAt = r.wordAt = r.operandAt = noPlace;
    r.code = success;

    char* lineStart = scanner.pointer;
    if (readWord(scanner, context, r, lineStart, lineStart)) return r;

    scanner.pointer = lineStart;
    r.wordAt = noPlace;
    char* labelStart;
    r.code = getLabel(scanner, context, r.label, &r.labelLength, &r.isPublic, &labelStart, &r.labelKind);
    r.labelAt = placeOf(lineStart, labelStart);
    if (r.code != success) return r;
    // The label holds for the line's own operand already.
    if (context.scope) {
        if (r.labelKind == labelOrdinary) {
            context.scope->lineLabel = labelStart;
            context.scope->lineLabelLength = r.labelLength;
        } else if (r.labelKind != labelLocal) {
            context.scope->lineAnonymous = r.label[0];
        }
    }

    char* afterLabel = scanner.pointer;
    if (readWord(scanner, context, r, lineStart, afterLabel)) return r;
    // NAME = EXPR is NAME equ EXPR.
    char* equals = skipWhiteSpaceAt(afterLabel);
    if (*equals == '=') {
        r.pseudoOpCode = pseudoEqu;
        r.wordAt = placeOf(lineStart, equals);
        scanner.pointer = equals + 1;
        r.operandAt = placeOf(lineStart, skipWhiteSpaceAt(scanner.pointer));
        return r;
    }
    r.code = errGarbledLine;
    return r;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
