#include "readahead.h"

#include <atomic>
#include <condition_variable>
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
    uint64_t ends[batchLines];  // where in the file each line ends
    EvaluatedLine evaluated[batchLines];
    size_t count;
    bool endOfFile;  // no line: the file has ended
    bool stale;      // copied behind an include line: not for the pass
};

Batch* batches = nullptr;
std::thread evaluator;
std::atomic<uint32_t> copied{0};     // batches the pass has copied
std::atomic<uint32_t> evaluated{0};  // batches the other thread has evaluated
// After an include line the pass stops copying; the batches it copied before
// it saw the line, those below this number, are stale.
std::atomic<uint32_t> freshFrom{0};
std::atomic<bool> stopping{false};
std::atomic<int> sleepers{0};
std::mutex sleepMutex;
std::condition_variable awake;

// The pass's side: the batch it reads from, the next line in it, the batches
// it is done with, and whether copying waits for an include line or the end
// of a file to be handled.
Batch* held = nullptr;
size_t nextLine = 0;
uint32_t done = 0;
bool copyingWaits = false;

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

// Evaluates the lines of a batch up to the first include line, which ends
// the batch; false when there is none.
INLINE_CALLEES bool evaluateBatch(Batch& b) {
    for (size_t i = 0; i < b.count; ++i) {
        EvaluatedLine& e = b.evaluated[i];
        LineRecord& r = e.record;
        lineBuffer = pointer = e.text;
        e.code = evaluateLine(r.label, &r.labelLength, &r.isPublic, &r.opCode, &r.addressingMode,
                              &r.operandValue, &r.pseudoOpCode);
        e.scanned = static_cast<uint16_t>(pointer - e.text);
        e.waits = e.code == success && r.pseudoOpCode == pseudoInclude;
        if (e.waits) {
            b.count = i + 1;
            return true;
        }
    }
    return false;
}

void evaluate() {
    bool behindInclude = false;
    uint32_t includeBatch = 0;
    for (uint32_t n = 0;; ++n) {
        waitUntil([n] { return stopping.load() || copied.load() != n; });
        if (stopping.load()) return;
        Batch& b = batches[n % batchCount];
        if (behindInclude) {
            // Copied before the pass saw the include line, or after?
            waitUntil([includeBatch] { return stopping.load() || freshFrom.load() > includeBatch; });
            if (stopping.load()) return;
            behindInclude = n < freshFrom.load();
        }
        b.stale = behindInclude;
        if (!b.stale && evaluateBatch(b)) {
            behindInclude = true;
            includeBatch = n;
        }
        evaluated.store(n + 1);
        signal();
    }
}

// Copies the next batch of lines of sourceFilePtr into a free place, or
// marks the end of the file.
void copyBatch() {
    Batch& b = batches[copied.load() % batchCount];
    b.count = copyLineBatch(sourceFilePtr, b.text, batchTextSize, b.lines, b.ends, batchLines);
    b.endOfFile = b.count == 0;
    copyingWaits = b.endOfFile;
    for (size_t i = 0; i < b.count; ++i) b.evaluated[i].text = b.lines[i];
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
    freshFrom.store(0);
    stopping.store(false);
    held = nullptr;
    nextLine = 0;
    done = 0;
    copyingWaits = false;
    try {
        evaluator = std::thread(evaluate);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
#endif
}

EvaluatedLine* nextEvaluatedLine() {
    for (;;) {
        if (held && nextLine < held->count) return &held->evaluated[nextLine++];
        if (held) {
            held = nullptr;
            ++done;
        }
        while (!copyingWaits && copied.load() - done < batchCount) copyBatch();
        waitUntil([] { return evaluated.load() != done; });
        Batch& b = batches[done % batchCount];
        if (b.stale) {
            ++done;
            continue;
        }
        held = &b;
        nextLine = 0;
        if (b.endOfFile) return nullptr;
        if (b.evaluated[b.count - 1].waits) {
            // The lines copied behind the include line are read again once it
            // is handled: copying stops, and what it copied so far is stale.
            copyingWaits = true;
            freshFrom.store(copied.load());
            signal();
            putBackLinesFrom(sourceFilePtr, b.ends[b.count - 1]);
        }
    }
}

void continueReadAhead() { copyingWaits = false; }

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
