#include "source/scanner.h"

#include <cstring>
#include <new>

#include "core/runstate.h"
#include "source/inputfiles.h"

namespace {

constexpr size_t blockSize = 1 << 16;
constexpr size_t linesSize = 1 << 13;  // room for the copied lines
constexpr size_t maxLine = lineBufferSize - 1;
constexpr size_t lineRecordBytes = 2 + maxLine + 1;  // the longest line's length, text and zero

// Moves the unread rest of the block to its start and reads behind it until
// the block is full or the file ends (or cannot be read any further).
void fill(SourceFile* f) {
    size_t rest = f->length - f->position;
    std::memmove(f->data, f->data + f->position, rest);
    f->position = 0;
    f->length = rest;
    while (f->length < blockSize) {
        size_t got = std::fread(f->data + f->length, 1, blockSize - f->length, f->file);
        if (got == 0) {
            f->ended = true;
            break;
        }
        f->length += got;
    }
}

// Copies bytes from `from` to `to` in pieces of 32 until a piece holds a line
// feed or `limit` bytes are copied (up to 31 more bytes are read and
// written); returns the offset of the first line feed among the `limit`
// bytes, or limit. Most lines fit one piece, so the loop rarely turns.
size_t copyToLineFeed(char* to, const char* from, size_t limit) {
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    for (size_t i = 0; i < limit; i += 32) {
        __m128i low = load16(from + i), high = load16(from + i + 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16), high);
        unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, feed))) |
                         static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, feed))) << 16;
        if (feeds) {
            size_t at = i + static_cast<size_t>(__builtin_ctz(feeds));
            return at < limit ? at : limit;
        }
    }
    return limit;
#else
    const void* feed = std::memchr(from, '\n', limit);
    size_t at = feed ? static_cast<size_t>(static_cast<const char*>(feed) - from) : limit;
    std::memcpy(to, from, at < limit ? at + 1 : limit);
    return at;
#endif
}

// Copies the line at the block's position into `record` (a 2-byte length,
// the line, a zero) and steps over it; returns the record's size. The block
// holds the whole line and the byte behind it, or the file has ended, and
// there is at least one byte left.
size_t copyLine(SourceFile* f, char* record) {
    size_t left = f->length - f->position;
    const char* text = f->data + f->position;
    size_t limit = left < maxLine ? left : maxLine;
    char* line = record + 2;
    size_t feed = copyToLineFeed(line, text, limit);
    size_t n, taken;  // the line's length and the bytes it uses up
    bool carriageReturn = false;
    if (feed < limit) {
        n = taken = feed + 1;
        if (n >= 2 && text[n - 2] == '\r') {
            carriageReturn = true;
            --n;
        }
    } else {
        n = taken = limit;
        // A carriage return in the last place is dropped when the line
        // feed follows it, and that line feed then ends this line.
        if (n == maxLine && text[n - 1] == '\r' && left > n && text[n] == '\n') {
            carriageReturn = true;
            ++taken;
        }
    }
    uint16_t length = static_cast<uint16_t>(n);
    std::memcpy(record, &length, 2);
    if (carriageReturn) line[n - 1] = '\n';
    line[n] = '\0';
    f->position += taken;
    return 2 + n + 1;
}

// A whole line of the longest kind and the byte behind it are in the block,
// or the file has ended.
bool holdsWholeLine(const SourceFile* f) { return f->length - f->position > maxLine || f->ended; }

// Copies the next lines of the block into f->lines until it is full or the
// file ends; false when there is no line left.
bool copyLines(SourceFile* f) {
    f->linePosition = f->linesEnd = 0;
    while (linesSize - f->linesEnd >= lineRecordBytes + 32) {
        if (!holdsWholeLine(f)) fill(f);
        if (f->length == f->position) break;
        f->linesEnd += copyLine(f, f->lines + f->linesEnd);
    }
    return f->linesEnd > 0;
}

}  // namespace

SourceFile* openSourceFile(const char* name) {
    FILE* file = openInputFile(name);
    if (!file) return nullptr;
    // The block is read in whole pieces: the stream needs no buffer of its own.
    std::setvbuf(file, nullptr, _IONBF, 0);
    SourceFile* f = nullptr;
    try {
        f = new SourceFile;
        f->file = file;
        f->data = new char[blockSize + scanSlack]();
        f->lines = new char[linesSize + scanSlack]();
    } catch (const std::bad_alloc&) {
        // Out of memory: the file is closed before the failure goes on up.
        std::fclose(file);
        if (f) delete[] f->data;
        delete f;
        throw;
    }
    return f;
}

void closeSourceFile(SourceFile* f) {
    if (!f) return;
    std::fclose(f->file);
    delete[] f->data;
    delete[] f->lines;
    delete f;
}

void rewindSourceFile(SourceFile* f) {
    std::rewind(f->file);
    f->position = f->length = 0;
    f->linePosition = f->linesEnd = 0;
    f->ended = false;
}

bool getNextLine(SourceFile* f, Scanner& scanner) {
    if (f->linePosition == f->linesEnd && !copyLines(f)) return false;
    char* record = f->lines + f->linePosition;
    uint16_t length;
    std::memcpy(&length, record, 2);
    f->linePosition += 2 + static_cast<size_t>(length) + 1;
    scanner.lineBuffer = record + 2;
    scanner.pointer = record + 2;
    return true;
}
