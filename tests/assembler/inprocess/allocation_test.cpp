// Whole runs of the assembler in the test's own process with one
// allocation made to fail, each of them in turn: whichever it is (the
// include pushed onto the stack among them), the run ends with status 1 or
// as usual, leaves no file open, and the next run in the same process
// assembles as if nothing had happened. The program's own memory reserve
// and last exit are not in these runs: this is the library as a fuzz
// target or another program holds it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "driver/main.h"
#include "testutil.h"

namespace {

// Allocations left before the one that fails; -1: none fails. Counted
// allocations, when counting.
std::atomic<long> untilFailure{-1};
std::atomic<bool> counting{false};
std::atomic<long> counted{0};

void* allocate(size_t size) {
    if (counting.load()) ++counted;
    if (untilFailure.load() >= 0 && untilFailure.fetch_sub(1) == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

// One run on `source` into an object file; the allocation `failing` (from
// 0) of the run fails, or none for -1.
int assemble(const std::string& source, long failing) {
    std::string name = source;
    char word[] = "quelm";
    char object[] = "object";
    char* argv[] = {word, name.data(), object, nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    untilFailure.store(failing);
    int status = quelmMain(3, argv);
    untilFailure.store(-1);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return status;
}

TEST(Allocation, AFailingAllocationLeavesNoFileOpenAndTheNextRunRight) {
    testutil::TempDir dir;
    // Names longer than a short string holds in place: the push of each
    // include allocates.
    testutil::writeFile(dir.file("game.asm"),
                        "\torg $808000\nstart:\tnop\n\tinclude \"first_included_file.asm\"\n\tjmp start\n");
    testutil::writeFile(dir.file("first_included_file.asm"), "inner:\tnop\n\tinclude \"second_included_file.asm\"\n");
    testutil::writeFile(dir.file("second_included_file.asm"), "\tlda.w #inner&$FFFF\n");
    const std::string source = dir.file("game.asm");
    ASSERT_EQ(assemble(source, -1), 0);
    const std::string rightObject = testutil::readFile(dir.file("game.obj"));
    ASSERT_EQ(rightObject.size(), 8u);

    counted.store(0);
    counting.store(true);
    ASSERT_EQ(assemble(source, -1), 0);
    counting.store(false);
    const long allocations = counted.load();
    ASSERT_GT(allocations, 0);

    const int before = testutil::openDescriptorCount();
    ASSERT_GT(before, 0);
    int failed = 0;
    for (long failing = 0; failing < allocations; ++failing) {
        SCOPED_TRACE("allocation " + std::to_string(failing) + " of " + std::to_string(allocations) + " fails");
        const int status = assemble(source, failing);
        EXPECT_TRUE(status == 0 || status == 1) << status;
        if (status == 1) ++failed;
        EXPECT_EQ(testutil::openDescriptorCount(), before);
        // Two more runs in the same process: both as if nothing had happened.
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(assemble(source, -1), 0);
            EXPECT_EQ(testutil::openDescriptorCount(), before);
            EXPECT_TRUE(testutil::readFile(dir.file("game.obj")) == rightObject);
        }
    }
    EXPECT_GT(failed, 0);
}

}  // namespace
