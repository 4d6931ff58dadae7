#include "pass/readahead.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__unix__)
#include <sys/resource.h>
#endif

#include "core/errors.h"
#include "core/runstate.h"
#include "pseudo/pseudoops.h"
#include "source/scanner.h"

namespace {

// A batch holds about five hundred lines of ordinary length: the threads
// meet once a batch, not once a line.
constexpr size_t batchCount = 8;
constexpr size_t batchRoom = 1 << 13;  // source bytes a batch takes at most
constexpr size_t batchLines = 512;     // line feeds a batch takes at most
// Lines over 1023 characters are cut into pieces, a few more lines.
constexpr size_t batchPieces = batchLines + batchRoom / (lineBufferSize - 1) + 2;
constexpr size_t batchTextSize = batchRoom + 3 * batchPieces + 32;

struct Batch {
    char raw[batchRoom + scanSlack];  // the source text, when the evaluating thread cuts its lines
    size_t rawLength;
    uint64_t rawStart;
    char text[batchTextSize + scanSlack];
    char* lines[batchPieces];
    uint64_t ends[batchPieces];  // where in the file each line ends
    EvaluatedLine evaluated[batchPieces];
    size_t count;
    bool endOfFile;   // no line: the file has ended
    uint32_t stretch; // the stretch of copying between two include lines it belongs to
    std::atomic<bool> stale;         // copied behind an include line: not for the pass
    std::atomic<uint32_t> finished;  // 1 + the number of the batch last evaluated here
};

Batch* batches = nullptr;
constexpr int maxEvaluators = 2;
std::thread evaluators[maxEvaluators];
int evaluatorCount = 0;
std::atomic<uint32_t> copied{0};  // batches the pass has copied
std::atomic<bool> stopping{false};
std::atomic<int> sleepers{0};
std::mutex sleepMutex;
std::condition_variable awake;

// The pass's side: the batch it reads from (its lines from readAheadNext to
// readAheadEnd), the batches it is done with, whether copying waits for an
// include line or the end of a file to be handled, and the stretch it copies.
Batch* held = nullptr;
uint32_t done = 0;
bool copyingWaits = false;
uint32_t stretch = 0;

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

// Wakes the threads that sleep; called after every change one may wait for
// (the change and the test of sleepers are both sequentially consistent, so
// a waiter either sees the change or is woken).
void signal() {
    if (sleepers.load() > 0) {
        std::lock_guard<std::mutex> lock(sleepMutex);
        awake.notify_all();
    }
}

// Evaluates the lines of a batch up to the first include line, which ends
// the batch; false when there is none.
INLINE_CALLEES bool evaluateBatch(Batch& b, const LineContext& context) {
    for (size_t i = 0; i < b.count; ++i) {
        EvaluatedLine& e = b.evaluated[i];
        e.text = b.lines[i];
        Scanner scanner{e.text, e.text};
        // Made in its place: an assignment would copy the record from a
        // temporary, line after line.
        ::new (&e.record) LineRecord(evaluateLine(scanner, context));
        e.scanned = static_cast<uint16_t>(scanner.pointer - e.text);
        e.waits = e.record.code == success && e.record.pseudoOpCode != pseudoNone &&
                  pseudoOperations[e.record.pseudoOpCode].endsReadAheadBatch;
        if (e.waits) {
            b.count = i + 1;
            return true;
        }
    }
    return false;
}

// Evaluating thread `first` of evaluatorCount takes batches first,
// first + evaluatorCount, ...
void evaluate(uint32_t first, LineContext context) {
    for (uint32_t n = first;; n += static_cast<uint32_t>(evaluatorCount)) {
        waitUntil([n] { return stopping.load() || copied.load() > n; });
        if (stopping.load()) return;
        Batch& b = batches[n % batchCount];
        if (!b.stale.load()) {
            if (b.rawLength) b.count = splitRawLines(b.raw, b.rawLength, b.rawStart, b.text, b.lines, b.ends);
            if (evaluateBatch(b, context)) {
                // The batches copied behind it in the same stretch are stale;
                // the pass marks those it copies before it sees the line.
                uint32_t end = copied.load();
                for (uint32_t m = n + 1; m != end; ++m) {
                    Batch& later = batches[m % batchCount];
                    if (later.stretch == b.stretch) later.stale.store(true);
                }
            }
        }
        b.finished.store(n + 1);
        signal();
    }
}

// Copies the next batch of lines of sourceFilePtr into a free place, or
// marks the end of the file. With two evaluating threads the pass only moves
// the text, and they cut the lines too (with one, that would make the
// evaluation the slower side).
void copyBatch() {
    uint32_t n = copied.load();
    Batch& b = batches[n % batchCount];
    b.stale.store(false);
    b.stretch = stretch;
    b.rawLength = evaluatorCount > 1 ? takeRawLines(sourceFilePtr, b.raw, batchRoom, batchLines, &b.rawStart) : 0;
    // Raw text (the evaluating thread counts its lines), else lines cut here.
    b.count = b.rawLength ? 0 : copyLineBatch(sourceFilePtr, b.text, batchRoom, b.lines, b.ends, batchLines);
    b.endOfFile = b.rawLength == 0 && b.count == 0;
    copyingWaits = b.endOfFile;
    copied.store(n + 1);
    signal();
}

// Whether the address space or the data of the process is limited (ulimit
// -v, -d): the stack of a further thread takes megabytes of either, room that
// the assembly itself may need.
bool memoryIsLimited() {
#if defined(__unix__)
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit;
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
    }
#endif
    return false;
}

// The processors this process may run on.
int usableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
    return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

int fixedEvaluatorCount = -1;

bool startReadAhead(const LineContext& context) {
    if (context.faultNote != nullptr || memoryIsLimited()) return false;
    int first = fixedEvaluatorCount;
    if (first < 0) {
        // The pass and one evaluating thread take about the same time a
        // line; where four processors are free, two evaluating threads share
        // the evaluation and the cutting of the lines, and the pass only
        // acts. On a single processor a second thread would only take turns
        // with the pass.
        int processors = usableProcessors();
        first = processors >= 4 ? 2 : processors >= 2 ? 1 : 0;
    } else if (first > maxEvaluators) {
        first = maxEvaluators;
    }
    for (int wanted = first; wanted > 0; --wanted) {
        // Without the memory for the batches, or for a thread, the pass
        // evaluates every line itself.
        if (!batches) batches = new (std::nothrow) Batch[batchCount]();
        if (!batches) return false;
        for (size_t i = 0; i < batchCount; ++i) {
            batches[i].stale.store(false);
            batches[i].finished.store(0);
        }
        copied.store(0);
        stopping.store(false);
        held = nullptr;
        readAheadNext = readAheadEnd = nullptr;
        done = 0;
        copyingWaits = false;
        stretch = 0;
        evaluatorCount = wanted;
        try {
            for (int i = 0; i < wanted; ++i) evaluators[i] = std::thread(evaluate, static_cast<uint32_t>(i), context);
            return true;
        } catch (const std::exception&) {
            // A thread that cannot start (std::system_error, std::bad_alloc):
            // fewer threads, or none.
            stopReadAhead();
        }
    }
    return false;
}

EvaluatedLine* readAheadNext = nullptr;
EvaluatedLine* readAheadEnd = nullptr;

EvaluatedLine* nextEvaluatedBatch() {
    for (;;) {
        if (held) {
            held = nullptr;
            ++done;
        }
        while (!copyingWaits && copied.load() - done < batchCount) copyBatch();
        Batch& b = batches[done % batchCount];
        waitUntil([&b] { return b.finished.load() == done + 1; });
        if (b.stale.load()) {
            ++done;
            continue;
        }
        held = &b;
        readAheadNext = readAheadEnd = b.evaluated + b.count;
        if (b.endOfFile) return nullptr;
        if (b.evaluated[b.count - 1].waits) {
            // The lines copied behind the include line are read again once it
            // is handled: copying stops, and what it copied so far is stale.
            copyingWaits = true;
            for (uint32_t m = done + 1; m != copied.load(); ++m) batches[m % batchCount].stale.store(true);
            ++stretch;
            putBackLinesFrom(sourceFilePtr, b.ends[b.count - 1]);
        }
        readAheadNext = b.evaluated + 1;
        return b.evaluated;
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
    for (std::thread& t : evaluators)
        if (t.joinable()) t.join();
    delete[] batches;
    batches = nullptr;
    held = nullptr;
    readAheadNext = readAheadEnd = nullptr;
}
