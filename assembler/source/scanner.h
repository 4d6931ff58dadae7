// SCANNER: reads the source one line at a time, the scanner that walks through
// a line (lineBuffer, pointer), the context a line is read in, and the
// character classes and scanners every parser uses.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr int lineBufferSize = 1024;  // a line: 1023 characters and the terminating zero
constexpr int scanSlack = 64;  // readable bytes behind every line's terminating zero

// One line being parsed and the scan position in it. Every reader takes the
// scanner by reference, skips the white space in front of what it reads and
// leaves pointer behind what it consumed.
struct Scanner {
    char* lineBuffer;  // the line, zero-terminated, with scanSlack readable bytes behind it
    char* pointer;     // scan position in lineBuffer
};

// An open source file. Its text is read in large blocks; from each block a
// few hundred lines at a time are copied out, each with its terminating zero,
// well before the parsers look at them (a line copied just before it is
// scanned would cost a stall wherever a wide load meets the fresh stores).
struct SourceFile {
    FILE* file = nullptr;
    char* data = nullptr;   // the block, with a zero byte in front and scanSlack bytes behind it
    size_t position = 0;    // start of the next line in the block
    size_t length = 0;      // bytes held in the block
    bool ended = false;     // the file delivers nothing more
    char* lines = nullptr;  // the copied lines, each with its zero
    uint16_t* lineStarts = nullptr;  // where each copied line starts in `lines`
    size_t nextLine = 0;    // the copied line that getNextLine hands out next
    size_t lineCount = 0;   // the lines copied
};

// Opens a source file for reading and notes it as an input (INPUTFILES). Only a
// regular file is accepted (a folder, a FIFO or a device is "not openable"),
// and deciding that never blocks. Returns null on failure.
SourceFile* openSourceFile(const char* name);
void closeSourceFile(SourceFile* file);
void rewindSourceFile(SourceFile* file);

// Reads the next line of `file`: up to and including its line feed, at most
// 1023 characters, terminated with a zero byte, with at least scanSlack
// readable bytes behind the zero. A carriage return directly before the line
// feed is dropped before the line is measured. Sets the scanner's lineBuffer
// and pointer to the start of the line, which stays valid until the next line
// of the file is read or the file is closed. False at the end of the file (or
// when it cannot be read any further), leaving the scanner as it was.
bool getNextLine(SourceFile* file, Scanner& scanner);

// Character classes of 7-bit ASCII; bytes above 127 are in no class. One
// table lookup per test: the parsers ask these for every character of every
// line, twice per assembly.
enum CharacterClass : uint8_t {
    classWhiteSpace = 1,  // space, tab, line feed, vertical tab, form feed, carriage return
    classDigit = 2,
    classLetter = 4,
    classHexDigit = 8,
    classNameCharacter = 16,  // letter, digit or "_"
    classConstantStart = 32,  // digit, "$" or "%": what a constant starts with
    classNameStart = 64,      // letter or "_": what a name in an expression starts with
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
    for (int c = 0; c < 256; ++c) {
        if ((classes[c] & classDigit) || c == '$' || c == '%') classes[c] |= classConstantStart;
        if ((classes[c] & classLetter) || c == '_') classes[c] |= classNameStart;
    }
    return classes;
}
inline constexpr std::array<uint8_t, 256> characterClasses = buildCharacterClasses();

constexpr bool inClass(char c, uint8_t classes) {
    return (characterClasses[static_cast<unsigned char>(c)] & classes) != 0;
}
constexpr bool isWhiteSpace(char c) { return inClass(c, classWhiteSpace); }
constexpr bool isDigit(char c) { return inClass(c, classDigit); }
constexpr bool isLetter(char c) { return inClass(c, classLetter); }
constexpr bool isHexDigit(char c) { return inClass(c, classHexDigit); }
constexpr bool isNameCharacter(char c) { return inClass(c, classNameCharacter); }
constexpr char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Marks the few functions at the head of the per-line parsing chain: every
// call inside them is inlined, across modules in an optimised build, so that
// the scan position and the values stay in registers instead of passing
// through memory at each of the many small steps.
#if defined(__GNUC__)
#define INLINE_CALLEES __attribute__((flatten))
#else
#define INLINE_CALLEES
#endif

// The scanners below look at 16 bytes at a time where the machine has the
// vector instructions for it: the runs they measure (names, lines) are of
// every length, so a loop per character mostly costs a mispredicted branch
// at its end. They may read up to 15 bytes past the end of what they
// measure, which the line's scanSlack bytes allow.
#if defined(__SSE2__)
inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bytes equal to `low` ... `low + count - 1` as 0xFF, the others 0.
inline __m128i inRange16(__m128i v, char low, char count) {
    __m128i t = _mm_sub_epi8(v, _mm_set1_epi8(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(static_cast<char>(count - 1))), t);
}

// Bit i set where byte i of the 16 at p is a name character.
inline unsigned nameMask16(const char* p) {
    __m128i v = load16(p);
    __m128i letter = inRange16(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
    __m128i name = _mm_or_si128(_mm_or_si128(letter, inRange16(v, '0', 10)),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    return static_cast<unsigned>(_mm_movemask_epi8(name));
}
#endif

// The end of the run of name characters starting at p.
inline char* skipNameCharacters(char* p) {
#if defined(__SSE2__)
    for (;;) {
        unsigned others = ~nameMask16(p) & 0xFFFFu;
        if (others) return p + __builtin_ctz(others);
        p += 16;
    }
#else
    while (isNameCharacter(*p)) ++p;
    return p;
#endif
}

// Moves the scan position (or p) over white space; stops on any other character, the
// terminating zero included. A byte at a time: most runs are empty or one
// character long, where a vector test costs more than it saves. A branch,
// not an addition of the test's result: a line is a chain of such steps,
// each position computed from the one before, and an addition would put
// the load of the character and of its class into that chain at every
// step, blank or not, where a predicted branch lets the processor go on
// at once (the lines of the same kind, the same in this respect, are
// most). The test compares the character itself rather than looking up
// its class: a branch that went the wrong way (a line unlike the one
// before) is found out a load earlier.
inline bool isBlankByte(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return b == ' ' || static_cast<unsigned char>(b - '\t') < 5;
}
inline char* skipWhiteSpaceAt(char* p) {
    while (isBlankByte(*p)) ++p;
    return p;
}
inline void skipWhiteSpace(Scanner& scanner) { scanner.pointer = skipWhiteSpaceAt(scanner.pointer); }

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
