#include "readoprn.h"

#include "codetab.h"
#include "diagnose.h"
#include "global.h"
#include "read.h"
#include "readexp.h"
#include "reperror.h"

namespace {

enum Size { sizeByte = 0, sizeWord = 1, sizeLong = 2, sizeNone = 3 };

// Takes the character at the scan position in lower case and steps over it
// (never over the end of the line).
char takeCharacter() {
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

int16_t getDirectOperand(int size, int16_t* mode, int32_t* value) {
    if (!getExpression(value)) return errBadOperand;
    skipWhiteSpace();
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
            *mode = size == sizeByte ? modeDirectX : size == sizeLong ? modeLongX : modeAbsoluteX;
            return success;
        case 'y':
            if (size == sizeLong) return errIncorrectSizeSpecifier;
            *mode = size == sizeWord ? modeAbsoluteY : modeDirectY;
            return success;
        default:
            return faultAt(at, errBadIndex);
        }
    }
    *mode = size == sizeByte ? modeDirect : size == sizeLong ? modeLong : modeAbsolute;
    return success;
}

int16_t getImmediateOperand(int size, int16_t* mode, int32_t* value) {
    ++pointer;  // "#"
    skipWhiteSpace();
    if (!getExpression(value)) return errBadOperand;
    if (size == sizeLong) return errIncorrectSizeSpecifier;
    *mode = size == sizeWord ? modeImmediate16 : modeImmediate8;
    return success;
}

int16_t getIndirectOperand(int size, int16_t* mode, int32_t* value) {
    ++pointer;  // "("
    skipWhiteSpace();
    if (!getExpression(value)) return errBadOperand;
    skipWhiteSpace();
    char* at;
    char c = takeCharacterAt(at);
    if (c == ')') {
        skipWhiteSpace();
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
    if (size != sizeNone) return errSizeSpecifierNotRequired;
    ++pointer;  // "["
    skipWhiteSpace();
    if (!getExpression(value)) return errBadOperand;
    skipWhiteSpace();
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

INLINE_CALLEES int16_t getOperand(int16_t* mode, int32_t* value) {
    int size = sizeNone;
    skipWhiteSpace();
    if (*pointer == '.') {
        ++pointer;
        skipWhiteSpace();
        char c = toLower(*pointer);
        if (c == 'b') size = sizeByte;
        else if (c == 'w') size = sizeWord;
        else if (c == 'l') size = sizeLong;
        else return errBadSizeSpecifier;
        ++pointer;
    }
    skipWhiteSpace();
    char c = *pointer;
    if (isDigit(c) || isLetter(c) || c == '$' || c == '%' || c == '_' || c == '-')
        return getDirectOperand(size, mode, value);
    if (c == '#') return getImmediateOperand(size, mode, value);
    if (c == '(') return getIndirectOperand(size, mode, value);
    if (c == '[') return getIndirectLongOperand(size, mode, value);
    if (c == '\0' || c == '\n' || c == ';') {
        if (size != sizeNone) return errSizeSpecifierNotRequired;
        *mode = modeImplied;
        *value = 0;
        return success;
    }
    return errBadOperand;
}
