#include "read.h"

#include <cstring>

#include "global.h"
#include "inputs.h"

namespace {

constexpr size_t readAheadSize = 1 << 16;

// Fills the read-ahead buffer; false at the end of the file or on an error.
bool refill(SourceFile* f) {
    f->position = 0;
    f->length = std::fread(f->data, 1, readAheadSize, f->file);
    return f->length > 0;
}

// Copies bytes from `from` to `to` up to and including the first line feed,
// at most `count` of them; returns how many were copied and sets `ended` when
// a line feed was among them. Eight bytes at a time where the machine allows:
// source lines are short, and calls of memchr and memcpy per line cost more
// than the copying itself.
size_t copyLine(char* to, const unsigned char* from, size_t count, bool& ended) {
    size_t i = 0;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t ones = 0x0101010101010101ull, highBits = 0x8080808080808080ull;
    constexpr uint64_t lineFeeds = 0x0A0A0A0A0A0A0A0Aull;
    while (count - i >= 8) {
        uint64_t word;
        std::memcpy(&word, from + i, 8);
        std::memcpy(to + i, &word, 8);
        // The lowest set high bit marks the first byte equal to a line feed.
        uint64_t x = word ^ lineFeeds;
        uint64_t found = (x - ones) & ~x & highBits;
        if (found) {
            ended = true;
            return i + static_cast<size_t>(__builtin_ctzll(found)) / 8 + 1;
        }
        i += 8;
    }
#endif
    for (; i < count; ++i) {
        to[i] = static_cast<char>(from[i]);
        if (from[i] == '\n') {
            ended = true;
            return i + 1;
        }
    }
    ended = false;
    return count;
}

}  // namespace

SourceFile* openSourceFile(const char* name) {
    FILE* file = openInputFile(name);
    if (!file) return nullptr;
    SourceFile* f = new SourceFile;
    f->file = file;
    f->data = new unsigned char[readAheadSize];
    return f;
}

void closeSourceFile(SourceFile* f) {
    if (!f) return;
    std::fclose(f->file);
    delete[] f->data;
    delete f;
}

void rewindSourceFile(SourceFile* f) {
    std::rewind(f->file);
    f->position = f->length = 0;
}

int16_t getNextLine(SourceFile* f) {
    constexpr size_t maxLine = lineBufferSize - 1;
    size_t n = 0;
    for (;;) {
        if (f->position == f->length && !refill(f)) break;
        const unsigned char* start = f->data + f->position;
        size_t take = f->length - f->position;
        if (take > maxLine - n) take = maxLine - n;
        bool ended;
        size_t k = copyLine(lineBuffer + n, start, take, ended);
        n += k;
        f->position += k;
        if (ended) {
            if (n >= 2 && lineBuffer[n - 2] == '\r') {
                lineBuffer[n - 2] = '\n';
                --n;
            }
            break;
        }
        if (n == maxLine) {
            // A carriage return in the last place is dropped when the line feed
            // follows it, and that line feed then ends this line.
            if (lineBuffer[n - 1] == '\r' &&
                (f->position < f->length || refill(f)) && f->data[f->position] == '\n') {
                lineBuffer[n - 1] = '\n';
                ++f->position;
            }
            break;
        }
    }
    if (n == 0) return 0;
    lineBuffer[n] = '\0';
    pointer = lineBuffer;
    return 1;
}

void popIncludeFile() {
    closeSourceFile(sourceFilePtr);
    --numIncludeFiles;
    sourceFilePtr = includeFiles[numIncludeFiles];
    lineNumber = lineNumbers[numIncludeFiles];
}

void unwindIncludeFiles() {
    while (numIncludeFiles > 0) {
        --numIncludeFiles;
        closeSourceFile(includeFiles[numIncludeFiles]);
        includeFiles[numIncludeFiles] = nullptr;
    }
}

std::string hostPath(const std::string& name) {
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}
