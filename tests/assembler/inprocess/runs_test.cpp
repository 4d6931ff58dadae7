// Whole runs of the assembler in the test's own process, one after another,
// as the fuzz targets make them: what one run leaves open, the next inherits.
#include <gtest/gtest.h>

#include <string>

#include "driver/main.h"
#include "testutil.h"

namespace {

int assemble(const std::string& source) {
    std::string name = source;
    char word[] = "quelm";
    char object[] = "object";
    char* argv[] = {word, name.data(), object, nullptr};
    testing::internal::CaptureStdout();
    int status = quelmMain(3, argv);
    testing::internal::GetCapturedStdout();
    return status;
}

// A pass that stops three includes deep (a file that is not there stops the
// assembly) closes every file of the include stack: the including files as
// well as the innermost one.
TEST(Runs, AnAbortedPassInsideIncludesClosesEveryFile) {
    testutil::TempDir dir;
    testutil::writeFile(dir.file("game.asm"), "\torg $808000\n\tinclude \"a.inc\"\n\tnop\n");
    testutil::writeFile(dir.file("a.inc"), "\tnop\n\tinclude \"b.inc\"\n");
    testutil::writeFile(dir.file("b.inc"), "\tinclude \"missing.inc\"\n");
    const int before = testutil::openDescriptorCount();
    ASSERT_GT(before, 0);
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(assemble(dir.file("game.asm")), 1);
        EXPECT_EQ(testutil::openDescriptorCount(), before) << "after run " << run + 1;
    }
}

}  // namespace
