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

// Words of the map of line feeds: one bit for each byte of the text that
// one batch of lines can reach, a line of the longest kind behind the last
// (the text a batch uses up is no longer than the lines it makes).
constexpr size_t feedWords = (linesSize + lineRoom) / 64 + 1;

// Sets bit i of map[w] where from[64 * w + i] is a line feed, for the words
// that hold the `count` bytes at `from` (at most feedWords); returns their
// number. Reads the bytes up to the end of the last word: behind the
// block's text they are zero. The map is made in one sweep over the text,
// where no step waits for another, and the lines are then cut at its bits:
// finding each line's end from its start put every line's loads and
// compares into one chain from the first line to the last.
size_t mapLineFeeds(const char* from, size_t count, uint64_t* map) {
    size_t words = (count + 63) / 64;
    if (words > feedWords) words = feedWords;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    for (size_t w = 0; w < words; ++w) {
        const char* p = from + 64 * w;
        uint64_t bits = 0;
        for (int k = 0; k < 4; ++k)
            bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p + 16 * k), feed))))
                    << (16 * k);
        map[w] = bits;
    }
#else
    for (size_t w = 0; w < words; ++w) {
        uint64_t bits = 0;
        for (int i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(from[64 * w + i] == '\n') << i;
        map[w] = bits;
    }
#endif
    return words;
}

// Copies n bytes (n at least 1) in pieces of 32: up to 31 more are read and
// written. Most lines fit one piece.
inline void copyPieces(char* to, const char* from, size_t n) {
    for (size_t i = 0; i < n; i += 32) {
#if defined(__SSE2__)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), load16(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 16), load16(from + i + 16));
#else
        std::memcpy(to + i, from + i, 32);
#endif
    }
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
    uint64_t map[feedWords];
    size_t used = 0, count = 0;
    for (;;) {
        if (!holdsWholeLine(f)) fill(f);
        const char* const data = f->data;
        const size_t length = f->length;
        const bool ended = f->ended;
        size_t position = f->position;
        // Lines starting before `stop` are whole in the block: their longest
        // form and the byte behind it, or the rest of the file.
        const size_t stop = ended ? length : length > maxLine ? length - maxLine : 0;
        // The feeds from `mapped` on; `bits` those of word `word`, which
        // starts at `wordStart`, not yet passed.
        const size_t mapped = position;
        const size_t words = mapLineFeeds(data + mapped, length - mapped, map);
        size_t word = 0;
        uint64_t bits = words > 0 ? map[0] : 0;
        const char* wordStart = data + mapped;
        const char* text = data + position;
        const char* const stopAt = data + stop;
        const char* const end = data + length;
        while (text < stopAt && used <= linesSize - lineRoom) {
            while (bits == 0 && word + 1 < words) {
                bits = map[++word];
                wordStart += 64;
            }
            char* line = lines + used;
            const size_t left = static_cast<size_t>(end - text);
            const size_t limit = left < maxLine ? left : maxLine;
            // The offset of the line's feed, or limit when it has none.
            size_t feed = limit;
            if (bits != 0) {
                const size_t at = static_cast<size_t>(wordStart + __builtin_ctzll(bits) - text);
                if (at < limit) feed = at;
            }
            size_t n, taken;  // the line's length and the bytes it uses up
            if (feed < limit) {
                n = taken = feed + 1;
                bits &= bits - 1;
                copyPieces(line, text, n);
                // For a line of its line feed alone, text[-1] is the byte in
                // front of the block or the end of the line before, never a
                // carriage return (one in the last place of a line cut at
                // maxLine takes the line feed behind it).
                if (text[static_cast<std::ptrdiff_t>(n) - 2] == '\r') {
                    --n;
                    line[n - 1] = '\n';
                }
            } else {
                // No line feed among the first `limit` bytes: the line is cut
                // there (at the end of the file, or at maxLine).
                n = taken = limit;
                copyPieces(line, text, n);
                if (n == maxLine && text[n - 1] == '\r' && left > n && text[n] == '\n') {
                    line[n - 1] = '\n';
                    ++taken;
                }
                // The feeds it passed: none, or the one it took.
                const size_t next = static_cast<size_t>(text + taken - (data + mapped));
                word = next / 64;
                wordStart = data + mapped + 64 * word;
                bits = word < words ? map[word] & (~uint64_t{0} << (next % 64)) : 0;
            }
            line[n] = '\0';
            starts[count++] = static_cast<uint16_t>(used);
            used += n + 1;
            text += taken;
        }
        position = static_cast<size_t>(text - data);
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
#if defined(__GNUC__)
    // Two stores of their own: the compiler would make one 16-byte store of
    // the two, from which the evaluation's first load, of the scan position
    // alone, must then be taken.
    __asm__("" : "+r"(line));
#endif
    scanner.pointer = line;
    return true;
}
