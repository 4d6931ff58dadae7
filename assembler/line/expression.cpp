#include "line/expression.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "line/faultnote.h"
#include "line/linecontext.h"
#include "line/constant.h"
#include "line/names.h"
#include "source/scanner.h"
#include "symbols/symboltable.h"

namespace {

bool readWholeExpressionAt(const LineContext& context, char*& p, int32_t* result, int depth);

// Whether the "-" at p may start an anonymous reference: another "-",
// white space or an end behind it. A negation such as -1 is told apart at
// once.
inline bool isAnonymousRun(const char* p) {
    const char c = p[1];
    return c == '-' || isWhiteSpace(c) || c == '\0' || c == ';' || c == ',' || c == ')' || c == ']';
}

// The value of a label that holds for a stretch of the source: in pass 1
// every such name reads 0 (but see whenRead), as any other name does.
bool readsZero(const LineContext& context, int32_t* value) {
    if (context.assemblyPass != 1 || context.whenRead) return false;
    *value = 0;
    return true;
}

// "@name": the local label of that name in the scope of the ordinary label
// above (or on) the line.
bool readLocalLabel(const LineContext& context, char*& p, int32_t* value) {
    char* at = p;
    if (!inClass(p[1], classNameStart)) {
        noteExpressionFault(context, faultNotAnOperand, p);
        return false;
    }
    char* name = p + 1;
    char* end = skipNameCharacters(name);
    int16_t length = static_cast<int16_t>(end - name > maxNameLength ? maxNameLength : end - name);
    if (*end == ':') ++end;
    p = end;
    if (readsZero(context, value)) return true;
    const LabelScope* scope = context.scope;
    std::string scopeName;
    if (scope && scope->lineLabel) scopeName.assign(scope->lineLabel, static_cast<size_t>(scope->lineLabelLength));
    else if (scope) scopeName = scope->current;
    if (scopeName.empty() || context.symbols->findLocal(scopeName, name, length, value) != success) {
        noteExpressionFault(context, faultUndefinedLocal, at);
        return false;
    }
    return true;
}

// A run of "-" or "+" alone as an operand: the nearest anonymous label of
// that kind above ("-", "--" the one before it, ...) or below ("+", "++",
// ...). Alone means that the run ends the expression: white space, then
// the line's end, a comment, "," or a closing bracket. False, with p where
// it was, when the run is not alone (a "-" is then a negation).
bool readAnonymousReference(const LineContext& context, char*& p, int32_t* value) {
    const char sign = *p;
    char* end = p;
    while (*end == sign) ++end;
    char* next = skipWhiteSpaceAt(end);
    if (!(*next == '\0' || *next == ';' || *next == ',' || *next == ')' || *next == ']')) return false;
    const int32_t run = static_cast<int32_t>(end - p);
    char* at = p;
    p = end;
    if (readsZero(context, value)) return true;
    const LabelScope* scope = context.scope;
    int32_t ordinal = -1;
    if (scope && sign == '-') ordinal = scope->backwardPassed + (scope->lineAnonymous == '-') - run;
    if (scope && sign == '+') ordinal = scope->forwardPassed + (scope->lineAnonymous == '+') + run - 1;
    if (context.symbols->findAnonymous(sign, ordinal, value) != success) {
        noteExpressionFault(context, faultNoAnonymousLabel, at);
        return false;
    }
    return true;
}

// What is neither a constant nor a name: a group "(" expression ")" or a
// character constant 'c' (the character's code, 0 to 255; no escapes, so
// ''' is the code of the quote). Rare: kept out of the way of the common
// operands.
DIAGNOSE_COLD bool readOtherOperand(const LineContext& context, char*& p, int32_t* value, int depth) {
    if (*p == '(') {
        if (depth >= maxGroupDepth) {
            noteExpressionFault(context, faultGroupTooDeep, p);
            return false;
        }
        ++p;
        p = skipWhiteSpaceAt(p);
        if (!readWholeExpressionAt(context, p, value, depth + 1)) return false;
        if (*p != ')') {
            noteExpressionFault(context, faultGroupNotClosed, p);
            return false;
        }
        ++p;
        return true;
    }
    if (*p == '@') return readLocalLabel(context, p, value);
    if (*p == '+') {
        if (readAnonymousReference(context, p, value)) return true;
        if (*p == '+') {
            noteExpressionFault(context, faultNotAnOperand, p);
            return false;
        }
        return false;
    }
    if (*p == '\'' && p[1] != '\0' && p[2] == '\'') {
        *value = static_cast<unsigned char>(p[1]);
        p += 3;
        return true;
    }
    noteExpressionFault(context, *p == '\'' ? faultBadCharacterConstant : faultNotAnOperand, p);
    return false;
}

// Whether "public " (in any case) stands at p: the seven bytes compared at
// once (the line's slack makes them readable). A name in an expression
// seldom has it, while a test of its first letter, then of the next, goes
// the wrong way on every name that starts with a "p".
inline bool startsPublicWord(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    // The six letters with bit 5 set (lower case), the space as it is, the
    // eighth byte left out.
    constexpr uint64_t publicSpace = 'p' | 'u' << 8 | 'b' << 16 | uint64_t{'l'} << 24 | uint64_t{'i'} << 32 |
                                     uint64_t{'c'} << 40 | uint64_t{' '} << 48;
    return ((w | 0x0000202020202020ull) & 0x00FFFFFFFFFFFFFFull) == publicSpace;
}

// A name standing as an operand (the scan stands on a letter or "_"), as
// readNameAt reads it: its significant characters, and p behind it and a
// ":" there. Most names have neither the "public " in front, which then
// takes readNameAt, nor the ":".
inline ErrorCode readOperandNameAt(const LineContext& context, char*& p, char** name, int16_t* length) {
    if (startsPublicWord(p)) {
        bool isPublic;
        return readNameAt(context, p, name, length, &isPublic);
    }
    char* start = p;
    char* end = skipNameCharacters(start);
    *length = static_cast<int16_t>(end - start > maxNameLength ? maxNameLength : end - start);
    *name = start;
    if (*end == ':') {
        // A branch, not an addition of the test's result: the scan position
        // would then wait for the load of the character behind every name.
#if defined(__GNUC__)
        __asm__ volatile("");
#endif
        ++end;
    }
    p = end;
    return success;
}

// One operand at p without a sign in front: a constant, name, group or
// character constant. The scan position stays in a local variable through
// the whole expression, so that it is not written back and read again at
// every step.
inline bool readUnsignedOperand(const LineContext& context, char*& p, int32_t* value, int depth) {
    char c = *p;
    if (inClass(c, classConstantStart)) {
        if (!readValueAt(p, value)) {
            noteExpressionFault(context, faultBadConstant, p);
            return false;
        }
        return true;
    }
    if (inClass(c, classNameStart)) {
        char* name;
        int16_t length;
        if (readOperandNameAt(context, p, &name, &length) != success) return false;
        if (lookUpName(context, name, length, value) != success) {
            noteExpressionFault(context, faultUndefinedName, p);
            return false;
        }
        return true;
    }
    return readOtherOperand(context, p, value, depth);
}

// An operand starting with "-": an anonymous reference or a negated
// operand. Rare: kept out of the way of the others, which then carry no
// sign.
DIAGNOSE_COLD bool readMinusOperand(const LineContext& context, char*& p, int32_t* value, int depth) {
    if (isAnonymousRun(p) && readAnonymousReference(context, p, value)) return true;
    if (*p != '-') return false;  // a reference that found no label
    ++p;
    p = skipWhiteSpaceAt(p);
    int32_t v;
    if (!readUnsignedOperand(context, p, &v, depth)) return false;
    *value = static_cast<int32_t>(0u - static_cast<uint32_t>(v));
    return true;
}

// One operand at p: an optionally negated constant, name, group or
// character constant.
inline bool readOperand(const LineContext& context, char*& p, int32_t* value, int depth) {
    if (*p == '-') return readMinusOperand(context, p, value, depth);
    return readUnsignedOperand(context, p, value, depth);
}

bool combine(const LineContext& context, char op, int32_t left, int32_t right, int32_t* result) {
    uint32_t l = static_cast<uint32_t>(left), r = static_cast<uint32_t>(right);
    switch (op) {
    case '+': *result = static_cast<int32_t>(l + r); return true;
    case '-': *result = static_cast<int32_t>(l - r); return true;
    case '*': *result = static_cast<int32_t>(l * r); return true;
    case '&': *result = static_cast<int32_t>(l & r); return true;
    case '|': *result = static_cast<int32_t>(l | r); return true;
    default:  // '/'
        if (right == 0) {
            // Pass 1 reads every name as 0: a zero there says nothing.
            if (context.assemblyPass != 1 || context.whenRead) return false;
            *result = 0;
            return true;
        }
        if (right == -1) {
            *result = static_cast<int32_t>(0u - l);
            return true;
        }
        *result = left / right;
        return true;
    }
}

// What may stand behind an operand, one table look-up each: a chain of
// comparisons is a branch per character tested, and which of them decides
// changes from operand to operand.
enum OperatorClass : uint8_t {
    classOperator = 1,         // + - * / & |
    classByteOperator = 2,     // < > ^
    classComparisonStart = 4,  // = < > !
};
constexpr std::array<uint8_t, 256> buildOperatorClasses() {
    std::array<uint8_t, 256> classes{};
    for (int c : {'+', '-', '*', '/', '&', '|'}) classes[c] |= classOperator;
    for (int c : {'<', '>', '^'}) classes[c] |= classByteOperator;
    for (int c : {'=', '<', '>', '!'}) classes[c] |= classComparisonStart;
    return classes;
}
constexpr std::array<uint8_t, 256> operatorClasses = buildOperatorClasses();
inline bool inOperatorClass(char c, uint8_t classes) {
    return (operatorClasses[static_cast<unsigned char>(c)] & classes) != 0;
}

bool isOperator(char c) { return inOperatorClass(c, classOperator); }

// Operands and operators from p, left to right; p ends on the first
// character behind the last operand and its white space.
INLINE_CALLEES bool readTermsAt(const LineContext& context, char*& p, int32_t* result, int depth) {
    int32_t running;
    if (!readOperand(context, p, &running, depth)) return false;
    for (;;) {
        p = skipWhiteSpaceAt(p);
        char op = *p;
        if (!isOperator(op)) {
            *result = running;
            return true;
        }
        ++p;
        p = skipWhiteSpaceAt(p);
        int32_t right;
        if (!readOperand(context, p, &right, depth)) return false;
        if (!combine(context, op, running, right, &running)) {
            noteExpressionFault(context, faultDivisionByZero, p);
            return false;
        }
    }
}

bool isByteOperator(char c) { return inOperatorClass(c, classByteOperator); }

// An expression behind a byte operator: "<" its low byte, ">" bits 8 to 15,
// "^" bits 16 to 23, of the value of all the terms behind the operator (up
// to a comparison).
DIAGNOSE_COLD bool readByteOfTermsAt(const LineContext& context, char*& p, int32_t* result, int depth) {
    const char op = *p;
    ++p;
    p = skipWhiteSpaceAt(p);
    int32_t whole;
    if (!readTermsAt(context, p, &whole, depth)) return false;
    const uint32_t v = static_cast<uint32_t>(whole);
    *result = static_cast<int32_t>((op == '<' ? v : op == '>' ? v >> 8 : v >> 16) & 0xFF);
    return true;
}

// One side of a comparison: an optional byte operator and the terms behind it.
inline bool readSideAt(const LineContext& context, char*& p, int32_t* result, int depth) {
    if (isByteOperator(*p)) return readByteOfTermsAt(context, p, result, depth);
    return readTermsAt(context, p, result, depth);
}

bool isComparisonStart(char c) { return inOperatorClass(c, classComparisonStart); }

// The comparison at p: "=" or "==" (equal), "<>" or "!=" (not equal), "<",
// ">", "<=", ">="; its length, and in *op a letter for it; 0 when none
// stands there.
int comparisonAt(const char* p, char* op) {
    switch (p[0]) {
    case '=': *op = '='; return p[1] == '=' ? 2 : 1;
    case '!': *op = '!'; return p[1] == '=' ? 2 : 0;
    case '<':
        if (p[1] == '<') return 0;  // no shifts: "<<" is no comparison and a byte operator
        if (p[1] == '>') return *op = '!', 2;
        if (p[1] == '=') return *op = 'l', 2;
        return *op = '<', 1;
    case '>':
        if (p[1] == '>') return 0;
        if (p[1] == '=') return *op = 'g', 2;
        return *op = '>', 1;
    default: return 0;
    }
}

// Comparisons behind the side already read into *result: each compares the
// value of everything before it with the side behind it, as signed numbers,
// and gives 1 when it holds, else 0. Each side is worked out first, its
// terms strictly left to right.
DIAGNOSE_COLD bool readComparisonsAt(const LineContext& context, char*& p, int32_t* result, int depth) {
    for (;;) {
        char op;
        int length = comparisonAt(p, &op);
        if (length == 0) return true;
        p += length;
        p = skipWhiteSpaceAt(p);
        int32_t right;
        if (!readSideAt(context, p, &right, depth)) return false;
        const int32_t left = *result;
        bool holds = op == '=' ? left == right : op == '!' ? left != right : op == '<' ? left < right
                   : op == '>' ? left > right : op == 'l' ? left <= right : left >= right;
        *result = holds ? 1 : 0;
    }
}

// A whole expression (or a group's inside): sides and the comparisons
// between them.
bool readWholeExpressionAt(const LineContext& context, char*& p, int32_t* result, int depth) {
    if (!readSideAt(context, p, result, depth)) return false;
    if (isComparisonStart(*p)) return readComparisonsAt(context, p, result, depth);
    return true;
}

}  // namespace

INLINE_CALLEES ExpressionRead getExpressionAt(char* at, const LineContext& context, int32_t* result) {
    char* p = at;
    bool found = readWholeExpressionAt(context, p, result, 0);
    return {p, found};
}

INLINE_CALLEES bool getExpressionHere(Scanner& scanner, const LineContext& context, int32_t* result) {
    char* p = scanner.pointer;
    bool found = readWholeExpressionAt(context, p, result, 0);
    scanner.pointer = p;
    return found;
}

bool getExpression(Scanner& scanner, const LineContext& context, int32_t* result) {
    skipWhiteSpace(scanner);
    return getExpressionHere(scanner, context, result);
}

bool getExpressionWhenRead(Scanner& scanner, const LineContext& context, int32_t* result) {
    LineContext whenRead = context;
    whenRead.whenRead = true;
    return getExpression(scanner, whenRead, result);
}
