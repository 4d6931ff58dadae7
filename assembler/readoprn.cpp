/*
 * Reads the operand of an instruction and works out its addressing mode and value. getOperand
 * takes an optional size after a ".", then lets a table choose a reader by the operand's first
 * character. That reader evaluates the expression and derives the mode from the punctuation and
 * index letter around it, together with the size. All of them advance the shared scan position,
 * pointer, so each step relies on where the one before it stopped.
 */
#include "readoprn.h"

#include "codetab.h"
#include "diagnose.h"
#include "global.h"
#include "read.h"
#include "readexp.h"
#include "reperror.h"

namespace {

// The values index the mode tables below, so their order must match the order of the entries.
// sizeNone is an index too: an operand without a size gets the absolute mode however small its
// value is, so $12 gives modeAbsolute while .b $12 gives modeDirect.
enum Size { sizeByte = 0, sizeWord = 1, sizeLong = 2, sizeNone = 3 };

// The modes of E and E,X by size (in Size order): tables, not chains of
// tests, since the sizes come in any order.
const int16_t plainModeOf[4] = {modeDirect, modeAbsolute, modeLong, modeAbsolute};
const int16_t indexedXModeOf[4] = {modeDirectX, modeAbsoluteX, modeLongX, modeAbsoluteX};

// What the first character of an operand opens.
enum OperandStart : uint8_t { startsBad, startsDirect, startsImmediate, startsIndirect, startsIndirectLong, startsNothing };

struct OperandTables {
    int8_t sizeOf[256];        // the size a letter after "." names, or -1
    uint8_t startOf[256];      // OperandStart of each character
    OperandTables() {
        for (int c = 0; c < 256; ++c) {
            sizeOf[c] = -1;
            // Codes from 128 up may become negative as a char, which is why look-ups in these
            // tables cast to unsigned char first.
            char ch = static_cast<char>(c);
            startOf[c] = isDigit(ch) || isLetter(ch) || c == '$' || c == '%' || c == '_' || c == '-'
                             ? startsDirect : startsBad;
        }
        const struct {
            unsigned char letter;
            int8_t size;
        } sizes[] = {{'b', sizeByte}, {'B', sizeByte}, {'w', sizeWord}, {'W', sizeWord}, {'l', sizeLong}, {'L', sizeLong}};
        // Both cases of each letter are entered because the look-up in getOperand does not fold
        // case.
        for (const auto& s : sizes) sizeOf[s.letter] = s.size;
        const struct {
            unsigned char character;
            uint8_t start;
        } starts[] = {{'#', startsImmediate}, {'(', startsIndirect}, {'[', startsIndirectLong},
                      {'\0', startsNothing}, {'\n', startsNothing}, {';', startsNothing}};
        // Runs after the loop above, since it replaces the startsBad that the loop gave these
        // characters.
        for (const auto& s : starts) startOf[s.character] = s.start;
    }
};
const OperandTables operandTables;

// Takes the character at the scan position in lower case and steps over it
// (never over the end of the line).
char takeCharacter() {
    // At the end of the line the "\0" is returned again on every call, so a reader that expects
    // more characters fails its comparison there and does not run past the text.
    char c = *pointer;
    if (c != '\0') ++pointer;
    return toLower(c);
}

// Error paths: the fault is the character that stood at `at`.
int16_t faultAt(const char* at, int16_t code) { return noteFault(code, faultAtPosition, at); }

// Takes the character at the scan position like takeCharacter, and leaves
// in `at` where it stood.
char takeCharacterAt(char*& at) {
    at = pointer;
    return takeCharacter();
}

// The operand readers start on the operand's first character, and
// getExpressionHere leaves the scan position behind the white space that
// follows the expression: neither place needs a white-space step of its own.
int16_t getDirectOperand(int size, int16_t* mode, int32_t* value) {
    // The bare code is enough here: getExpressionHere has already noted the fault and its place.
    if (!getExpressionHere(value)) return errBadOperand;
    if (*pointer == ',') {
        ++pointer;
        skipWhiteSpace();
        char* at;
        switch (takeCharacterAt(at)) {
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
            return faultAt(at, errBadIndex);
        }
    }
    *mode = plainModeOf[size];
    return success;
}

int16_t getImmediateOperand(int size, int16_t* mode, int32_t* value) {
    ++pointer;  // "#"
    skipWhiteSpace();
    if (!getExpressionHere(value)) return errBadOperand;
    // Tested after the expression, so a faulty expression is reported ahead of a wrong size.
    if (size == sizeLong) return errIncorrectSizeSpecifier;
    *mode = size == sizeWord ? modeImmediate16 : modeImmediate8;
    return success;
}

int16_t getIndirectOperand(int size, int16_t* mode, int32_t* value) {
    ++pointer;  // "("
    skipWhiteSpace();
    if (!getExpressionHere(value)) return errBadOperand;
    char* at;
    char c = takeCharacterAt(at);
    if (c == ')') {
        skipWhiteSpace();
        // Only looked at, not taken: when no comma follows, the character stays at the scan
        // position for whoever reads the rest of the line.
        if (*pointer == ',') {
            ++pointer;
            skipWhiteSpace();
            char index = takeCharacterAt(at);
            if (index != 'x' && index != 'y') return faultAt(at, errBadIndex);
            if (size != sizeNone) return errSizeSpecifierNotRequired;
            *mode = index == 'x' ? modeAbsoluteIndexedIndirect : modeDirectIndirectY;
            return success;
        }
        if (size == sizeLong) return errIncorrectSizeSpecifier;
        *mode = size == sizeWord ? modeAbsoluteIndirect : modeDirectIndirect;
        return success;
    }
    if (c == ',') {
        skipWhiteSpace();
        char index = takeCharacterAt(at);
        if (index == 's') {
            skipWhiteSpace();
            // The rest of the form must be ")", "," and "y" in this order, with white space
            // allowed between them. For (5,s),y the value is 5 and the mode
            // modeStackRelativeIndirectY; (5,s) alone fails at the character where the comma was
            // expected.
            if (takeCharacterAt(at) != ')') return faultAt(at, errBadOperand);
            skipWhiteSpace();
            if (takeCharacterAt(at) != ',') return faultAt(at, errBadOperand);
            skipWhiteSpace();
            if (takeCharacterAt(at) != 'y') return faultAt(at, errBadOperand);
            if (size != sizeNone) return errSizeSpecifierNotRequired;
            *mode = modeStackRelativeIndirectY;
            return success;
        }
        if (index == 'x') {
            skipWhiteSpace();
            if (takeCharacterAt(at) != ')') return faultAt(at, errBadOperand);
            if (size != sizeNone) return errSizeSpecifierNotRequired;
            *mode = modeDirectIndexedIndirect;
            return success;
        }
        return faultAt(at, errBadIndex);
    }
    return faultAt(at, errBadOperand);
}

int16_t getIndirectLongOperand(int size, int16_t* mode, int32_t* value) {
    // No size is accepted with "[", so this is settled before anything is read and *value stays
    // untouched.
    if (size != sizeNone) return errSizeSpecifierNotRequired;
    ++pointer;  // "["
    skipWhiteSpace();
    if (!getExpressionHere(value)) return errBadOperand;
    char* at;
    if (takeCharacterAt(at) != ']') return faultAt(at, errBadOperand);
    skipWhiteSpace();
    if (*pointer == ',') {
        ++pointer;
        skipWhiteSpace();
        if (takeCharacterAt(at) != 'y') return faultAt(at, errBadIndex);
        *mode = modeDirectIndirectLongY;
        return success;
    }
    *mode = modeDirectIndirectLong;
    return success;
}

}  // namespace

// *mode is set only on success, but *value may already hold the expression's value when an error
// is returned: 5,q stores 5 and then fails with errBadIndex. Callers must go by the returned code.
INLINE_CALLEES int16_t getOperand(int16_t* mode, int32_t* value) {
    int size = sizeNone;
    skipWhiteSpace();
    if (*pointer == '.') {
        ++pointer;
        skipWhiteSpace();
        // One letter names the size, and white space on either side of it is optional, so .w$12
        // and . w $12 read alike. At the end of the line the table gives -1, and the scan position
        // stays on the terminator.
        int named = operandTables.sizeOf[static_cast<unsigned char>(*pointer)];
        if (named < 0) return errBadSizeSpecifier;
        size = named;
        ++pointer;
        skipWhiteSpace();
    }
    // The opening character is not stepped over here; the readers for "#", "(" and "[" do that
    // themselves, while a direct operand needs it as part of its expression.
    switch (operandTables.startOf[static_cast<unsigned char>(*pointer)]) {
    case startsDirect: return getDirectOperand(size, mode, value);
    case startsImmediate: return getImmediateOperand(size, mode, value);
    case startsIndirect: return getIndirectOperand(size, mode, value);
    case startsIndirectLong: return getIndirectLongOperand(size, mode, value);
    case startsNothing:
        if (size != sizeNone) return errSizeSpecifierNotRequired;
        *mode = modeImplied;
        *value = 0;
        return success;
    default:
        return errBadOperand;
    }
}
