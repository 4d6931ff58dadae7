#include "core/lastresort.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

// Few files are temporary at once: the image's, at most one or two more.
constexpr int temporarySlots = 4;
// Enough for the exception of a failed allocation and the few small
// allocations of the paths that report it.
constexpr size_t reserveSize = 16 * 1024;

// Everything the last resort keeps ready, in place before it is needed.
struct LastResort {
    char temporaryNames[temporarySlots][PATH_MAX];
    std::atomic<bool> temporaryInUse[temporarySlots];
    std::atomic<void*> reserve{nullptr};
    const char* activity = "";
    void (*lastExitCleanup)() = nullptr;
};
LastResort last;

void onEndingSignal(int signal) {
    removeTemporaryFiles();
    // The handler was reset to the default: the signal, raised again, ends
    // the run once this handler returns, with the status make looks for.
    raise(signal);
}

void writeAll(int fd, const char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// The end of a run that has no memory left to report a failure in the
// ordinary way: the lines printed so far, the out-of-memory line, no
// temporary file and no image of an earlier build.
[[noreturn]] void lastExit() {
    std::fflush(stdout);
    writeAll(2, "quelm: out of memory while ");
    writeAll(2, last.activity);
    writeAll(2, "\n");
    removeTemporaryFiles();
    if (last.lastExitCleanup) last.lastExitCleanup();
    _exit(1);
}

// Called by operator new when an allocation fails: the reserve goes back so
// that the failure can be thrown, or, without a reserve, the last exit.
void onAllocationFailure() { throwOutOfMemory(); }

}  // namespace

void prepareLastResort() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESETHAND;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // A signal its caller chose to ignore (nohup) stays ignored.
        struct sigaction before;
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    renewMemoryReserve();
    std::set_new_handler(onAllocationFailure);
}

bool noteTemporaryFile(const std::string& name) {
    if (name.size() >= PATH_MAX) return false;
    for (int slot = 0; slot < temporarySlots; ++slot) {
        if (last.temporaryInUse[slot].load()) continue;
        std::memcpy(last.temporaryNames[slot], name.c_str(), name.size() + 1);
        // In use only once the whole name is in place: a handler that runs
        // in between sees the slot as free.
        last.temporaryInUse[slot].store(true);
        return true;
    }
    return false;
}

void forgetTemporaryFile(const std::string& name) {
    for (int slot = 0; slot < temporarySlots; ++slot)
        if (last.temporaryInUse[slot].load() && name == last.temporaryNames[slot])
            last.temporaryInUse[slot].store(false);
}

void removeTemporaryFiles() {
    for (int slot = 0; slot < temporarySlots; ++slot)
        if (last.temporaryInUse[slot].load()) unlink(last.temporaryNames[slot]);
}

void noteLastExitCleanup(void (*cleanup)()) { last.lastExitCleanup = cleanup; }

void noteActivity(const char* what) { last.activity = what; }

const char* currentActivity() { return last.activity; }

void throwOutOfMemory() {
    void* held = last.reserve.exchange(nullptr);
    if (!held && std::get_new_handler() == onAllocationFailure) lastExit();
    std::free(held);
    throw std::bad_alloc();
}

void renewMemoryReserve() {
    if (last.reserve.load()) return;
    void* block = std::malloc(reserveSize);
    void* expected = nullptr;
    if (block && !last.reserve.compare_exchange_strong(expected, block)) std::free(block);
}
