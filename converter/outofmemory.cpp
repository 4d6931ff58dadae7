#include "outofmemory.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Room for the exception, the closing of the files and the messages.
const std::size_t reserveSize = 64 * 1024;

std::atomic<void*> reserve{nullptr};
std::atomic<bool> guarded{false};
void (*lastWords)() = nullptr;
std::new_handler previousHandler = nullptr;

// Called by operator new when an allocation fails (on either thread).
void handleFailedAllocation() {
    void* const room = reserve.exchange(nullptr);
    if (room) {
        std::free(room);
        throw std::bad_alloc();
    }
    if (lastWords) lastWords();
    throw std::bad_alloc();
}

}  // namespace

bool OutOfMemory::guard(void (*lastResort)()) {
    if (guarded.load()) return true;
    void* const room = std::malloc(reserveSize);
    if (!room) return false;
    // Touched, so that the pages are there when they are needed.
    static_cast<volatile char*>(room)[0] = 0;
    reserve.store(room);
    lastWords = lastResort;
    previousHandler = std::set_new_handler(handleFailedAllocation);
    guarded.store(true);
    return true;
}

void OutOfMemory::unguard() {
    if (!guarded.exchange(false)) return;
    std::set_new_handler(previousHandler);
    std::free(reserve.exchange(nullptr));
    lastWords = nullptr;
}

void OutOfMemory::raise() {
    std::free(reserve.exchange(nullptr));
    throw std::bad_alloc();
}
