#include "source/scanner.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "source/inputfiles.h"

namespace {

constexpr size_t blockSize = 1 << 16;
constexpr size_t linesSize = 1 << 13;  // room for the copied lines
// Lines copied at most at a time: every line takes at least 2 bytes (its
// line feed and its zero), so room runs out before the count does.
constexpr size_t linesPerBatch = linesSize / 2;
constexpr size_t maxLine = lineBufferSize - 1;
// The longest line, its zero and the 31 bytes that its copy may write behind it.
constexpr size_t lineRoom = maxLine + 1 + 32;

// Moves the unread rest of the block to its start and reads behind it until
// the block is full or the file ends (or cannot be read any further). The
// bytes behind what it holds, which the copying of the last line reads, are
// zero: the block is not cleared when it is made (a program of many small
// includes would clear 64 KB for each).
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
    std::memset(f->data + f->length, 0, scanSlack);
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

struct CopiedLine {
    size_t length;  // the line's characters, its line feed included
    size_t taken;   // the bytes of the block it used up
};

// Copies the line at `text`, with `left` bytes of the block from there,
// to `line` with its zero: up to and including its line feed, at most
// `limit` (left or maxLine, the smaller) characters.
inline CopiedLine copyLine(char* line, const char* text, size_t left, size_t limit) {
    size_t feed = copyToLineFeed(line, text, limit);
    size_t n, taken;
    if (feed < limit) {
        n = taken = feed + 1;
        // For a line of its line feed alone, text[-1] is the byte in
        // front of the block or the end of the line before, never a
        // carriage return (one in the last place of a line cut at
        // maxLine takes the line feed behind it).
        if (text[static_cast<std::ptrdiff_t>(n) - 2] == '\r') {
            --n;
            line[n - 1] = '\n';
        }
    } else {
        n = taken = limit;
        if (n == maxLine && text[n - 1] == '\r' && left > n && text[n] == '\n') {
            line[n - 1] = '\n';
            ++taken;
        }
    }
    line[n] = '\0';
    return {n, taken};
}

// A whole line of the longest kind and the byte behind it are in the block,
// or the file has ended.
bool holdsWholeLine(const SourceFile* f) { return f->length - f->position > maxLine || f->ended; }

// Copies the next lines of the block into f->lines, each with its zero, and
// notes where each starts, until the lines are full or the file ends; false
// when there is no line left. A line is at most maxLine characters up to and
// including its line feed; a carriage return directly before the line feed
// is dropped, also where it stands in the last place of a line cut at
// maxLine (the line feed then ends that line). The positions stay in locals
// while the lines are copied: a store into the lines could change any field
// of the file as far as the compiler knows, which would be read again at
// every step. A call of its own, once for a batch of lines: inlined into
// the pass's loop it would share its registers, and keep its own counts
// in memory.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool copyLines(SourceFile* f) {
    char* const lines = f->lines;
    uint16_t* const starts = f->lineStarts;
    size_t used = 0, count = 0;
    for (;;) {
        if (!holdsWholeLine(f)) fill(f);
        const char* const data = f->data;
        const size_t length = f->length;
        const bool ended = f->ended;
        size_t position = f->position;
        // Lines starting before `whole` have their longest form in the
        // block, with a byte behind it: each is cut at maxLine at most. The
        // lines behind them, in the last bytes of the file, are cut where it
        // ends too.
        const size_t whole = length > maxLine ? length - maxLine : 0;
        while (position < whole && used <= linesSize - lineRoom) {
            const CopiedLine c = copyLine(lines + used, data + position, length - position, maxLine);
            starts[count++] = static_cast<uint16_t>(used);
            used += c.length + 1;
            position += c.taken;
        }
        if (ended) {
            while (position < length && used <= linesSize - lineRoom) {
                const size_t left = length - position;
                const CopiedLine c = copyLine(lines + used, data + position, left, left < maxLine ? left : maxLine);
                starts[count++] = static_cast<uint16_t>(used);
                used += c.length + 1;
                position += c.taken;
            }
        }
        f->position = position;
        if (position == length && ended) break;
        if (used > linesSize - lineRoom) break;
    }
    f->nextLine = 0;
    f->lineCount = count;
    return count > 0;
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
        // One zero byte in front of the block, which the carriage return
        // test of a line at its start may read.
        f->data = new char[1 + blockSize + scanSlack] + 1;
        f->data[-1] = '\0';
        f->lines = new char[linesSize + scanSlack]();
        f->lineStarts = new uint16_t[linesPerBatch];
    } catch (const std::bad_alloc&) {
        // Out of memory: the file is closed before the failure goes on up.
        std::fclose(file);
        if (f) {
            if (f->data) delete[] (f->data - 1);
            delete[] f->lines;
        }
        delete f;
        throw;
    }
    return f;
}

void closeSourceFile(SourceFile* f) {
    if (!f) return;
    std::fclose(f->file);
    delete[] (f->data - 1);
    delete[] f->lines;
    delete[] f->lineStarts;
    delete f;
}

void rewindSourceFile(SourceFile* f) {
    std::rewind(f->file);
    f->position = f->length = 0;
    f->nextLine = f->lineCount = 0;
    f->ended = false;
}

bool getNextLine(SourceFile* f, Scanner& scanner) {
    if (f->nextLine == f->lineCount && !copyLines(f)) return false;
    char* line = f->lines + f->lineStarts[f->nextLine++];
    scanner.lineBuffer = line;
    scanner.pointer = line;
    return true;
}
