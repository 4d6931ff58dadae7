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
    f->blockStart += f->position;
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
    f->blockStart = 0;
    f->position = f->length = 0;
    f->linePosition = f->linesEnd = 0;
    f->ended = false;
}

size_t copyLineBatch(SourceFile* f, char* to, size_t room, char** lines, uint64_t* ends, size_t maxLines) {
    // A batch uses up at most `room` bytes of the block: one fill before the
    // first line gives it whole lines to the end.
    if (f->length - f->position < room + lineRecordBytes && !f->ended) fill(f);
    size_t count = 0, used = 0;
    while (count < maxLines && room - used >= lineRecordBytes + 32 && f->length != f->position &&
           holdsWholeLine(f)) {
        lines[count] = to + used + 2;
        used += copyLine(f, to + used);
        ends[count++] = f->blockStart + f->position;
    }
    return count;
}

size_t takeRawLines(SourceFile* f, char* to, size_t room, size_t maxLines, uint64_t* start) {
    if (f->length - f->position < room + lineRecordBytes && !f->ended) fill(f);
    size_t left = f->length - f->position;
    size_t window = left < room ? left : room;
    const char* text = f->data + f->position;
    // The end of the maxLines-th line, or of the last whole line in the window.
    size_t end = 0, lines = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    size_t i = 0;
    for (; i + 16 <= window; i += 16) {
        unsigned feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(text + i), feed)));
        if (!feeds) continue;
        size_t here = static_cast<size_t>(__builtin_popcount(feeds));
        if (lines + here >= maxLines) {
            for (size_t k = lines; k + 1 < maxLines; ++k) feeds &= feeds - 1;
            end = i + static_cast<size_t>(__builtin_ctz(feeds)) + 1;
            lines = maxLines;
            break;
        }
        lines += here;
        end = i + 32 - static_cast<size_t>(__builtin_clz(feeds));
    }
    if (lines < maxLines)
        for (; i < window && lines < maxLines; ++i)
            if (text[i] == '\n') {
                end = i + 1;
                ++lines;
            }
#else
    for (size_t i = 0; i < window && lines < maxLines; ++i)
        if (text[i] == '\n') {
            end = i + 1;
            ++lines;
        }
#endif
    if (end == 0) return 0;
    std::memcpy(to, text, end);
    *start = f->blockStart + f->position;
    f->position += end;
    return end;
}

size_t splitRawLines(const char* raw, size_t length, uint64_t start, char* to, char** lines, uint64_t* ends) {
    // The piece read as a file of its own: it ends behind a line feed, so
    // its lines are cut exactly where reading the whole file cuts them.
    SourceFile piece;
    piece.data = const_cast<char*>(raw);
    piece.length = length;
    piece.ended = true;
    size_t count = 0, used = 0;
    while (piece.position < length) {
        lines[count] = to + used + 2;
        used += copyLine(&piece, to + used);
        ends[count++] = start + piece.position;
    }
    return count;
}

void putBackLinesFrom(SourceFile* f, uint64_t offset) {
    if (offset >= f->blockStart && offset <= f->blockStart + f->length) {
        f->position = static_cast<size_t>(offset - f->blockStart);
        return;
    }
    // The block has moved on since: read from that place again. Sources are
    // regular files, which can be read from any place.
    f->blockStart = offset;
    f->position = f->length = 0;
    // A file that cannot be read from there has ended, as at a read error.
    f->ended = std::fseek(f->file, static_cast<long>(offset), SEEK_SET) != 0;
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
