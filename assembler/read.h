// READ: reads the source one line at a time into lineBuffer, the character
// classes every parser uses, and the include stack's pop and unwind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// An open source file with its own read-ahead buffer.
struct SourceFile {
    FILE* file = nullptr;
    unsigned char* data = nullptr;
    size_t position = 0;
    size_t length = 0;
};

// Opens a source file for reading. Only a regular file is accepted (a folder
// or a device is "not openable"). Returns null on failure.
SourceFile* openSourceFile(const char* name);
void closeSourceFile(SourceFile* file);
void rewindSourceFile(SourceFile* file);

// Reads the next line of `file` into lineBuffer: up to and including its line
// feed, at most 1023 characters, terminated with a zero byte. A carriage
// return directly before the line feed is dropped before the line is measured.
// Sets pointer to the start of lineBuffer. Returns 1, or 0 at the end of the
// file (or when it cannot be read any further), storing nothing.
int16_t getNextLine(SourceFile* file);

// Moves pointer over white space; stops on any other character, the
// terminating zero included.
void skipWhiteSpace();

// End of an included file: closes it and returns to the including file and
// its saved line number.
void popIncludeFile();

// End of a pass: closes the saved handles of every level, deepest first.
// sourceFilePtr is left as it is (the driver closes it).
void unwindIncludeFiles();

// Character classes of 7-bit ASCII; bytes above 127 are in no class.
inline bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// A name as the file system wants it: "\" is a folder separator here too.
std::string hostPath(const std::string& name);
