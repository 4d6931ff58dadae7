#include "line/operand.h"

#include "core/errors.h"
#include "encode/opcodetable.h"
#include "line/faultnote.h"
#include "line/linecontext.h"
#include "line/expression.h"
#include "source/scanner.h"

namespace {

enum Size { sizeByte = 0, sizeWord = 1, sizeLong = 2, sizeNone = 3 };

// The modes of E and E,X by size (in Size order): tables, not chains of
// tests, since the sizes come in any order.
const int16_t plainModeOf[4] = {modeDirect, modeAbsolute, modeLong, modeAbsolute};
const int16_t indexedXModeOf[4] = {modeDirectX, modeAbsoluteX, modeLongX, modeAbsoluteX};

// What the first character of an operand opens.
enum OperandStart : uint8_t { startsBad, startsDirect, startsImmediate, startsIndirect, startsIndirectLong, startsNothing };

struct OperandTables {
    int8_t sizeOf[256] = {};   // the size a letter after "." names, or -1
    uint8_t startOf[256] = {}; // OperandStart of each character
    constexpr OperandTables() {
        for (int c = 0; c < 256; ++c) {
            sizeOf[c] = -1;
            char ch = static_cast<char>(c);
            // A byte operator, a character constant, a local label and an
            // anonymous reference start an address too; a "(" there is
            // indirect, never a group.
            startOf[c] = isDigit(ch) || isLetter(ch) || c == '$' || c == '%' || c == '_' || c == '-' || c == '<' ||
                                 c == '>' || c == '^' || c == '\'' || c == '@' || c == '+'
                             ? startsDirect : startsBad;
        }
        const struct {
            unsigned char letter;
            int8_t size;
        } sizes[] = {{'b', sizeByte}, {'B', sizeByte}, {'w', sizeWord}, {'W', sizeWord}, {'l', sizeLong}, {'L', sizeLong}};
        for (const auto& s : sizes) sizeOf[s.letter] = s.size;
        const struct {
            unsigned char character;
            uint8_t start;
        } starts[] = {{'#', startsImmediate}, {'(', startsIndirect}, {'[', startsIndirectLong},
                      {'\0', startsNothing}, {'\n', startsNothing}, {';', startsNothing}};
        for (const auto& s : starts) startOf[s.character] = s.start;
    }
};
constexpr OperandTables operandTables;

// Takes the character at the scan position in lower case and steps over it
// (never over the end of the line).
char takeCharacter(Scanner& scanner) {
    char c = *scanner.pointer;
    if (c != '\0') ++scanner.pointer;
    return toLower(c);
}

// Error paths: the fault is the character that stood at `at`.
ErrorCode faultAt(const LineContext& context, const char* at, ErrorCode code) {
    return noteFault(context, code, faultAtPosition, at);
}

// Takes the character at the scan position like takeCharacter, and leaves
// in `at` where it stood.
char takeCharacterAt(Scanner& scanner, char*& at) {
    at = scanner.pointer;
    return takeCharacter(scanner);
}

// What follows the expression of "(" E: ")" ... or "," ... (the expression
// has been read; the scan stands behind it and its white space).
ErrorCode getIndirectTail(Scanner& scanner, const LineContext& context, int size, int16_t* mode) {
    char* at;
    char c = takeCharacterAt(scanner, at);
    if (c == ')') {
        skipWhiteSpace(scanner);
        if (*scanner.pointer == ',') {
            ++scanner.pointer;
            skipWhiteSpace(scanner);
            char index = takeCharacterAt(scanner, at);
            if (index != 'x' && index != 'y') return faultAt(context, at, errBadIndex);
            if (size != sizeNone) return errSizeSpecifierNotRequired;
            *mode = index == 'x' ? modeAbsoluteIndexedIndirect : modeDirectIndirectY;
            return success;
        }
        if (size == sizeLong) return errIncorrectSizeSpecifier;
        *mode = size == sizeWord ? modeAbsoluteIndirect : modeDirectIndirect;
        return success;
    }
    if (c == ',') {
        skipWhiteSpace(scanner);
        char index = takeCharacterAt(scanner, at);
        if (index == 's') {
            skipWhiteSpace(scanner);
            if (takeCharacterAt(scanner, at) != ')') return faultAt(context, at, errBadOperand);
            skipWhiteSpace(scanner);
            if (takeCharacterAt(scanner, at) != ',') return faultAt(context, at, errBadOperand);
            skipWhiteSpace(scanner);
            if (takeCharacterAt(scanner, at) != 'y') return faultAt(context, at, errBadOperand);
            if (size != sizeNone) return errSizeSpecifierNotRequired;
            *mode = modeStackRelativeIndirectY;
            return success;
        }
        if (index == 'x') {
            skipWhiteSpace(scanner);
            if (takeCharacterAt(scanner, at) != ')') return faultAt(context, at, errBadOperand);
            if (size != sizeNone) return errSizeSpecifierNotRequired;
            *mode = modeDirectIndexedIndirect;
            return success;
        }
        return faultAt(context, at, errBadIndex);
    }
    return faultAt(context, at, errBadOperand);
}

// What follows the expression of "[" E: "]" and an optional ",y".
ErrorCode getIndirectLongTail(Scanner& scanner, const LineContext& context, int16_t* mode) {
    char* at;
    if (takeCharacterAt(scanner, at) != ']') return faultAt(context, at, errBadOperand);
    skipWhiteSpace(scanner);
    if (*scanner.pointer == ',') {
        ++scanner.pointer;
        skipWhiteSpace(scanner);
        if (takeCharacterAt(scanner, at) != 'y') return faultAt(context, at, errBadIndex);
        *mode = modeDirectIndirectLongY;
        return success;
    }
    *mode = modeDirectIndirectLong;
    return success;
}

// What follows the expression of a direct operand E: an optional index.
ErrorCode getDirectIndex(Scanner& scanner, const LineContext& context, int size, int16_t* mode) {
    ++scanner.pointer;  // ","
    skipWhiteSpace(scanner);
    char* at;
    switch (takeCharacterAt(scanner, at)) {
    case 's':
        if (size != sizeNone) return errSizeSpecifierNotRequired;
        *mode = modeStackRelative;
        return success;
    case 'x':
        *mode = indexedXModeOf[size];
        return success;
    case 'y':
        if (size == sizeLong) return errIncorrectSizeSpecifier;
        *mode = size == sizeWord ? modeAbsoluteY : modeDirectY;
        return success;
    default:
        return faultAt(context, at, errBadIndex);
    }
}

// Every form but the implied one holds one expression, behind its opening
// character ("#", "(", "[") or at once: it is read in one place for all of
// them, and only what stands behind it depends on the form. One reader, not
// one for each form, keeps the code that every line runs small, and the form
// is told apart by a few tests rather than a jump to one of several copies.
// `start` is what the operand's first character opens (not the line's end),
// `size` its size specifier.
ErrorCode readWrittenForm(Scanner& scanner, const LineContext& context, int size, uint8_t start, int16_t* mode,
                          int32_t* value) {
    if (start == startsBad) return errBadOperand;
    if (start != startsDirect) {
        if (start == startsIndirectLong && size != sizeNone) return errSizeSpecifierNotRequired;
        ++scanner.pointer;  // the opening character
        skipWhiteSpace(scanner);
    }
    if (!getExpressionHere(scanner, context, value)) return errBadOperand;
    if (start == startsDirect) {
        if (*scanner.pointer == ',') return getDirectIndex(scanner, context, size, mode);
        *mode = plainModeOf[size];
        return success;
    }
    if (start == startsImmediate) {
        if (size == sizeLong) return errIncorrectSizeSpecifier;
        *mode = size == sizeWord ? modeImmediate16 : modeImmediate8;
        return success;
    }
    if (start == startsIndirect) return getIndirectTail(scanner, context, size, mode);
    return getIndirectLongTail(scanner, context, mode);
}

// The operand from its first character on, in a call of its own: the
// expression reader needs registers that the caller's must be saved for,
// which an instruction without an operand (a third of them) then does not
// pay for.
__attribute__((noinline)) INLINE_CALLEES OperandRead readWrittenOperand(char* at, const LineContext& context, int size,
                                                                       uint8_t start, int32_t* value) {
    Scanner scanner{nullptr, at};
    int16_t mode = modeImplied;
    ErrorCode code = readWrittenForm(scanner, context, size, start, &mode, value);
    return {scanner.pointer, code, mode};
}

}  // namespace

OperandRead getOperandAt(char* at, const LineContext& context, int32_t* value) {
    char* p = at;
    int size = sizeNone;
    if (*p == '.') {
        p = skipWhiteSpaceAt(p + 1);
        int named = operandTables.sizeOf[static_cast<unsigned char>(*p)];
        if (named < 0) return {p, errBadSizeSpecifier, modeImplied};
        size = named;
        p = skipWhiteSpaceAt(p + 1);
    }
    const uint8_t start = operandTables.startOf[static_cast<unsigned char>(*p)];
    if (start == startsNothing) {
        if (size != sizeNone) return {p, errSizeSpecifierNotRequired, modeImplied};
        *value = 0;
        return {p, success, modeImplied};
    }
    return readWrittenOperand(p, context, size, start, value);
}

ErrorCode getOperandHere(Scanner& scanner, const LineContext& context, int16_t* mode, int32_t* value) {
    OperandRead read = getOperandAt(scanner.pointer, context, value);
    scanner.pointer = read.end;
    if (read.code == success) *mode = read.mode;
    return read.code;
}

ErrorCode getOperand(Scanner& scanner, const LineContext& context, int16_t* mode, int32_t* value) {
    skipWhiteSpace(scanner);
    return getOperandHere(scanner, context, mode, value);
}
