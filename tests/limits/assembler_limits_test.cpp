// quelm at the edges of the process, beyond the cases the shared limits
// tests hold: an address space too small for anything but the program's
// own start, at every size up to enough (no abort, whatever allocation is
// the first to fail), and many incbin files with few file handles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::RunLimits;
using testutil::RunResult;
using testutil::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A debug file with the times of change of its files left out: the runs
// read sources written at other moments.
std::string withoutTimes(std::string debugFile) {
    for (size_t at = debugFile.find(",mtime=0x"); at != std::string::npos; at = debugFile.find(",mtime=0x", at + 1))
        debugFile.erase(at, debugFile.find(',', at + 1) - at);
    return debugFile;
}

// At every address space limit from one too small for the loader to one
// that is enough, in steps of 25 KB: the run ends as a normal run does, or
// with status 1, standard error that holds only the out-of-memory line and
// no image of an earlier build; never with an abort of the run-time library
// (whose exception for the failure could not be made) or a crash.
TEST(AddressSpace, QuelmNeverAbortsAtAnyLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under an address space limit";
#endif
    const std::string source = "\torg $808000\nstart:\tnop\n\tinclude \"inc.asm\"\n\tjmp start\n";
    auto prepare = [&](const TempDir& dir) {
        testutil::writeFile(dir.file("game.asm"), source);
        testutil::writeFile(dir.file("inc.asm"), "\tlda.w #1234\n");
        testutil::writeFile(dir.file("game.sfc"), "an image of an earlier build");
        testutil::writeFile(dir.file("game.dbg"), "a debug file of an earlier build");
    };
    // With the debug file, which a limited run writes on its own thread.
    const std::vector<std::string> args = {"game.asm", "sfc", "labels", "dbg"};
    TempDir normalDir;
    prepare(normalDir);
    const RunResult normal = testutil::run(testutil::quelmPath(), args, normalDir.path());
    ASSERT_EQ(normal.exitCode, 0);
    int loaderFailed = 0, outOfMemory = 0, completed = 0;
    for (long kb = 4000; kb <= 9000; kb += 25) {
        SCOPED_TRACE(std::to_string(kb) + " KB");
        TempDir dir;
        prepare(dir);
        RunLimits limits;
        limits.addressSpace = kb * 1024;
        limits.seconds = 60;
        const RunResult r = testutil::run(testutil::quelmPath(), args, dir.path(), "", limits);
        EXPECT_FALSE(contains(r.err, "terminate called")) << r.err;
        EXPECT_LT(r.exitCode, 128) << "ended by a signal: " << r.err;
        // Too small for the loader, before anything of the program runs.
        if (r.exitCode == 127 && (contains(r.err, "error while loading shared libraries") ||
                                  contains(r.err, "cannot allocate TLS"))) {
            ++loaderFailed;
            continue;
        }
        if (r.exitCode == 0) {
            ++completed;
            EXPECT_EQ(r.out, normal.out);
            EXPECT_EQ(testutil::readFile(dir.file("game.sfc")), testutil::readFile(normalDir.file("game.sfc")));
            EXPECT_EQ(withoutTimes(testutil::readFile(dir.file("game.dbg"))),
                      withoutTimes(testutil::readFile(normalDir.file("game.dbg"))));
            continue;
        }
        ++outOfMemory;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.rfind("quelm: out of memory ", 0) == 0) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_TRUE(normal.out.rfind(r.out, 0) == 0) << r.out;
        EXPECT_FALSE(testutil::fileExists(dir.file("game.sfc")));
        EXPECT_FALSE(testutil::fileExists(dir.file("game.dbg")));
    }
    EXPECT_GT(loaderFailed, 0) << "the smallest limit was not small enough";
    EXPECT_GT(outOfMemory, 0) << "memory never ran out";
    EXPECT_GT(completed, 0) << "no limit was enough";
}

// Forty incbin lines with 32 file handles: each file is closed after its
// line, so the build needs only a few at a time.
TEST(OpenFiles, EveryIncbinFileIsClosedAfterItsLine) {
    TempDir dir;
    std::string source = "\torg $808000\n";
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "part" + std::to_string(i) + ".bin";
        const std::string bytes = std::string(1, static_cast<char>(i)) + std::string(static_cast<size_t>(i), '\x5A');
        testutil::writeFile(dir.file(name), bytes);
        source += "\tincbin \"" + name + "\"\n";
        expected += bytes;
    }
    testutil::writeFile(dir.file("game.asm"), source);
    RunLimits limits;
    limits.openFiles = 32;
    const RunResult r = testutil::run(testutil::quelmPath(), {"game.asm", "object", "deps"}, dir.path(), "", limits);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, testutil::quelmBanner + "Pass 1\nPass 2\n");
    EXPECT_TRUE(testutil::readFile(dir.file("game.obj")) == expected);
}

}  // namespace
