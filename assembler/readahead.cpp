#include "readahead.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "global.h"
#include "read.h"
#include "readpseu.h"
#include "reperror.h"

namespace {

// A batch holds about five hundred lines of ordinary length: the two threads
// meet once a batch, not once a line.
constexpr size_t batchCount = 6;
constexpr size_t batchTextSize = 1 << 13;
constexpr size_t batchLines = 512;

struct Batch {
    char text[batchTextSize + scanSlack];
    char* lines[batchLines];
    size_t ends[batchLines];  // where in the file's block each line ends
    EvaluatedLine evaluated[batchLines];
    size_t count;
    bool endOfFile;  // no line: the file has ended
};

Batch* batches = nullptr;
std::thread evaluator;
std::atomic<uint32_t> copied{0};     // batches the pass has copied
std::atomic<uint32_t> evaluated{0};  // batches the other thread has evaluated
std::atomic<bool> stopping{false};
std::atomic<int> sleepers{0};
std::mutex sleepMutex;
std::condition_variable awake;

// The pass's side: the batch it reads from, the next line in it, the batches
// it is done with, and whether reading waits for an include line or the end
// of a file to be handled.
Batch* held = nullptr;
size_t nextLine = 0;
uint32_t done = 0;
bool readingWaits = false;

void relax() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Waits until ready() holds: a short spin first, since the other thread
// usually delivers within microseconds, then asleep.
template <class Ready>
void waitUntil(Ready ready) {
    for (int i = 0; i < 4000; ++i) {
        if (ready()) return;
        relax();
    }
    std::unique_lock<std::mutex> lock(sleepMutex);
    sleepers.fetch_add(1);
    awake.wait(lock, ready);
    sleepers.fetch_sub(1);
}

// Wakes the other thread if it sleeps; called after every change it may
// wait for (the change and the test of sleepers are both sequentially
// consistent, so a waiter either sees the change or is woken).
void signal() {
    if (sleepers.load() > 0) {
        std::lock_guard<std::mutex> lock(sleepMutex);
        awake.notify_all();
    }
}

INLINE_CALLEES void evaluateBatch(Batch& b) {
    for (size_t i = 0; i < b.count; ++i) {
        EvaluatedLine& e = b.evaluated[i];
        LineRecord& r = e.record;
        lineBuffer = pointer = e.text;
        e.code = evaluateLine(r.label, &r.labelLength, &r.isPublic, &r.opCode, &r.addressingMode,
                              &r.operandValue, &r.pseudoOpCode);
        e.scanned = static_cast<uint16_t>(pointer - e.text);
    }
}

void evaluate() {
    for (uint32_t n = 0;; ++n) {
        waitUntil([n] { return stopping.load() || copied.load() != n; });
        if (stopping.load()) return;
        evaluateBatch(batches[n % batchCount]);
        evaluated.store(n + 1);
        signal();
    }
}

// Whether line i of the batch is an include line. Only a line that holds
// "clu" in either case can be one: the few that do are evaluated here.
bool isIncludeLine(const char* line) {
    char* keepLine = lineBuffer;
    char* keepPointer = pointer;
    LineRecord r;
    lineBuffer = pointer = const_cast<char*>(line);
    int16_t code = evaluateLine(r.label, &r.labelLength, &r.isPublic, &r.opCode, &r.addressingMode,
                                &r.operandValue, &r.pseudoOpCode);
    lineBuffer = keepLine;
    pointer = keepPointer;
    return code == success && r.pseudoOpCode == pseudoInclude;
}

// The first line of the batch from `first` on that holds "clu" in either
// case, or b.count. The lines and the few bytes between them are searched as
// one text: a hit across two lines only costs a look at the first.
size_t nextLineWithClu(const Batch& b, size_t first) {
    if (first >= b.count) return b.count;
    const char* at = b.lines[first];
    const char* end = b.lines[b.count - 1] + std::strlen(b.lines[b.count - 1]);
    const char* hit = nullptr;
#if defined(__SSE2__)
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (; at < end; at += 16) {
        __m128i c = _mm_cmpeq_epi8(_mm_or_si128(load16(at), caseBit), _mm_set1_epi8('c'));
        __m128i l = _mm_cmpeq_epi8(_mm_or_si128(load16(at + 1), caseBit), _mm_set1_epi8('l'));
        __m128i u = _mm_cmpeq_epi8(_mm_or_si128(load16(at + 2), caseBit), _mm_set1_epi8('u'));
        unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(c, l), u)));
        if (found) {
            hit = at + __builtin_ctz(found);
            break;
        }
    }
#else
    for (; at < end; ++at)
        if ((at[0] | 0x20) == 'c' && (at[1] | 0x20) == 'l' && (at[2] | 0x20) == 'u') {
            hit = at;
            break;
        }
#endif
    if (!hit || hit >= end) return b.count;
    size_t i = first;
    while (i + 1 < b.count && b.lines[i + 1] <= hit) ++i;
    return i;
}

// Copies the next batch of lines of sourceFilePtr into a free place, up to
// and including an include line, or marks the end of the file.
void copyBatch() {
    Batch& b = batches[copied.load() % batchCount];
    SourceFile* file = sourceFilePtr;
    b.count = copyLineBatch(file, b.text, batchTextSize, b.lines, b.ends, batchLines);
    b.endOfFile = b.count == 0;
    readingWaits = b.endOfFile;
    for (size_t i = 0; i < b.count; ++i) {
        b.evaluated[i].text = b.lines[i];
        b.evaluated[i].waits = false;
    }
    for (size_t i = nextLineWithClu(b, 0); i < b.count; i = nextLineWithClu(b, i + 1)) {
        if (isIncludeLine(b.lines[i])) {
            // The lines behind it are read again once the include is handled.
            b.evaluated[i].waits = true;
            putBackLinesFrom(file, b.ends[i]);
            b.count = i + 1;
            readingWaits = true;
        }
    }
    copied.store(copied.load() + 1);
    signal();
}

}  // namespace

bool startReadAhead() {
#if defined(QUELM_READ_IN_TURN)
    return false;
#else
    if (explainErrors) return false;
    if (!batches) batches = new Batch[batchCount]();
    copied.store(0);
    evaluated.store(0);
    stopping.store(false);
    held = nullptr;
    nextLine = 0;
    done = 0;
    readingWaits = false;
    try {
        evaluator = std::thread(evaluate);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
#endif
}

const EvaluatedLine* nextEvaluatedLine() {
    for (;;) {
        if (held && nextLine < held->count) return &held->evaluated[nextLine++];
        if (held) {
            held = nullptr;
            ++done;
        }
        while (!readingWaits && copied.load() - done < batchCount) copyBatch();
        waitUntil([] { return evaluated.load() != done; });
        held = &batches[done % batchCount];
        nextLine = 0;
        if (held->endOfFile) return nullptr;
    }
}

void continueReadAhead() { readingWaits = false; }

void stopReadAhead() {
    stopping.store(true);
    {
        // Taken under the lock so that a thread on its way to sleep sees it.
        std::lock_guard<std::mutex> lock(sleepMutex);
        awake.notify_all();
    }
    if (evaluator.joinable()) evaluator.join();
    delete[] batches;
    batches = nullptr;
    held = nullptr;
}
