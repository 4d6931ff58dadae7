// READ: reads the source one line at a time into lineBuffer, the character
// classes every parser uses, and the include stack's pop and unwind.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "global.h"

// An open source file with its own read-ahead buffer.
struct SourceFile {
    FILE* file = nullptr;
    unsigned char* data = nullptr;
    size_t position = 0;
    size_t length = 0;
};

// Opens a source file for reading and notes it as an input (INPUTS). Only a
// regular file is accepted (a folder, a FIFO or a device is "not openable"),
// and deciding that never blocks. Returns null on failure.
SourceFile* openSourceFile(const char* name);
void closeSourceFile(SourceFile* file);
void rewindSourceFile(SourceFile* file);

// Reads the next line of `file` into lineBuffer: up to and including its line
// feed, at most 1023 characters, terminated with a zero byte. A carriage
// return directly before the line feed is dropped before the line is measured.
// Sets pointer to the start of lineBuffer. Returns 1, or 0 at the end of the
// file (or when it cannot be read any further), storing nothing.
int16_t getNextLine(SourceFile* file);

// End of an included file: closes it and returns to the including file and
// its saved line number.
void popIncludeFile();

// End of a pass: closes the saved handles of every level, deepest first.
// sourceFilePtr is left as it is (the driver closes it).
void unwindIncludeFiles();

// Character classes of 7-bit ASCII; bytes above 127 are in no class. One
// table lookup per test: the parsers ask these for every character of every
// line, twice per assembly.
enum CharacterClass : uint8_t {
    classWhiteSpace = 1,  // space, tab, line feed, vertical tab, form feed, carriage return
    classDigit = 2,
    classLetter = 4,
    classHexDigit = 8,
    classNameCharacter = 16,  // letter, digit or "_"
};

constexpr std::array<uint8_t, 256> buildCharacterClasses() {
    std::array<uint8_t, 256> classes{};
    for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) classes[c] = classWhiteSpace;
    for (int c = '0'; c <= '9'; ++c) classes[c] = classDigit | classHexDigit | classNameCharacter;
    for (int c = 'a'; c <= 'z'; ++c) {
        classes[c] = classLetter | classNameCharacter;
        classes[c - 32] = classLetter | classNameCharacter;
    }
    for (int c = 'a'; c <= 'f'; ++c) {
        classes[c] |= classHexDigit;
        classes[c - 32] |= classHexDigit;
    }
    classes['_'] = classNameCharacter;
    return classes;
}
inline constexpr std::array<uint8_t, 256> characterClasses = buildCharacterClasses();

inline bool inClass(char c, uint8_t classes) {
    return (characterClasses[static_cast<unsigned char>(c)] & classes) != 0;
}
inline bool isWhiteSpace(char c) { return inClass(c, classWhiteSpace); }
inline bool isDigit(char c) { return inClass(c, classDigit); }
inline bool isLetter(char c) { return inClass(c, classLetter); }
inline bool isHexDigit(char c) { return inClass(c, classHexDigit); }
inline bool isNameCharacter(char c) { return inClass(c, classNameCharacter); }
inline char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Moves pointer over white space; stops on any other character, the
// terminating zero included.
inline void skipWhiteSpace() {
    char* p = pointer;
    while (isWhiteSpace(*p)) ++p;
    pointer = p;
}

// Copies n bytes (at most 32) with a few fixed-size moves that may overlap,
// reading and writing nothing outside the n bytes: names are short, and a
// byte loop or a library call costs more than the copy.
inline void copyShort(char* to, const char* from, size_t n) {
    if (n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(to, from, 2);
        std::memcpy(to + n - 2, from + n - 2, 2);
    } else if (n == 1) {
        to[0] = from[0];
    }
}

// A name as the file system wants it: "\" is a folder separator here too.
std::string hostPath(const std::string& name);
