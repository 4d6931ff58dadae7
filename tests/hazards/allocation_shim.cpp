// A library loaded into a program under test (LD_PRELOAD) that makes memory
// run out for good: with HAZARD_FAIL_ALLOCATION=N, the N-th call (from 0)
// of malloc, calloc or realloc in the process and every one after it fail
// with ENOMEM (the dynamic loader's own allocations are not counted).
// Kept apart from the hazard library: a malloc of its own would stand in
// for a sanitizer's.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);

}  // extern "C"

namespace {

// Allocations left before they fail; negative: none fails. Read from the
// environment at the first allocation (getenv allocates nothing).
long allocationsLeft = -2;

bool allocationFails() {
    if (allocationsLeft == -2) {
        const char* n = std::getenv("HAZARD_FAIL_ALLOCATION");
        allocationsLeft = n ? std::atol(n) : -1;
    }
    if (allocationsLeft < 0) return false;
    if (allocationsLeft == 0) {
        errno = ENOMEM;
        return true;
    }
    --allocationsLeft;
    return false;
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return allocationFails() ? nullptr : __libc_malloc(size); }
void* calloc(size_t count, size_t size) { return allocationFails() ? nullptr : __libc_calloc(count, size); }
void* realloc(void* p, size_t size) { return allocationFails() ? nullptr : __libc_realloc(p, size); }

}  // extern "C"
