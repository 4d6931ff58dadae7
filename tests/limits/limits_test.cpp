// Both programs at the edges of the process: standard output on a full disk
// or closed, memory that runs out (a data size limit), too few file handles.
// Whatever happens, the program says so on standard error, exits with 1,
// and leaves the files as after any other failure.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testutil.h"

namespace {

using testutil::RunLimits;
using testutil::RunResult;
using testutil::TempDir;

using Files = std::map<std::string, std::string>;

// Every file in a folder (no subfolders here) with its bytes.
Files folderFiles(const TempDir& dir) {
    Files files;
    DIR* d = opendir(dir.path().c_str());
    if (!d) return files;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") files[name] = testutil::readFile(dir.file(name));
    }
    closedir(d);
    return files;
}

// The names of the files that differ, for a failure message.
std::string differences(const Files& expected, const Files& got) {
    std::string out;
    for (const auto& f : expected)
        if (got.count(f.first) == 0 || got.at(f.first) != f.second) out += " " + f.first;
    for (const auto& f : got)
        if (expected.count(f.first) == 0) out += " +" + f.first;
    return out;
}

// The lines of a text.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }


// A program in a main file and two includes, with labels and a listing.
void putProgram(const TempDir& dir) {
    testutil::writeFile(dir.file("game.asm"),
                        "\torg $808000\nstart:\tlda #1\n\tinclude \"a.inc\"\n\tincbin \"b.bin\"\n\tjmp start\n");
    testutil::writeFile(dir.file("a.inc"), "inner:\tnop\n\tinclude \"c.inc\"\n");
    testutil::writeFile(dir.file("c.inc"), "\trts\n");
    testutil::writeFile(dir.file("b.bin"), "\x01\x02\x03");
}

// The frames of the bundled example, 1 to `count`.
void putFrames(const TempDir& dir, int count) { testutil::copyExampleFrames(dir.path(), count); }

struct LostOutput {
    const char* what;
    std::string standardOutput;  // as RunLimits takes it
    int error;                   // what the system says
};
const std::vector<LostOutput> lostOutputs = {
    {"a full disk", "/dev/full", ENOSPC},
    {"a closed descriptor", "-", EBADF},
};

// Standard output that takes no line: everything else is done as usual
// (the same files, byte for byte), then one line on standard error and the
// exit status 1; a closed descriptor is never taken by an output file.
TEST(StandardOutput, LostLinesAreToldByTheAssembler) {
    struct Run {
        const char* what;
        std::vector<std::string> args;
        std::string source;  // "" for the program above
    };
    const std::vector<Run> runs = {
        {"a clean build", {"game.asm", "sfc", "labels", "list", "sym", "deps"}, ""},
        {"a build with an error, explained", {"game.asm", "sfc", "labels", "explain"},
         "\torg $808000\nstart:\tlda missing\n"},
        {"the usage", {"--help"}, ""},
    };
    for (const Run& run : runs) {
        for (const LostOutput& lost : lostOutputs) {
            SCOPED_TRACE(std::string(run.what) + " with " + lost.what);
            TempDir normalDir, lostDir;
            for (const TempDir* dir : {&normalDir, &lostDir}) {
                putProgram(*dir);
                if (!run.source.empty()) testutil::writeFile(dir->file("game.asm"), run.source);
            }
            const RunResult normal = testutil::run(testutil::quelmPath(), run.args, normalDir.path());
            ASSERT_FALSE(normal.out.empty());
            RunLimits limits;
            limits.standardOutput = lost.standardOutput;
            const RunResult r = testutil::run(testutil::quelmPath(), run.args, lostDir.path(), "", limits);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, normal.err + "quelm: write error: " + std::strerror(lost.error) + "\n");
            const Files expected = folderFiles(normalDir), got = folderFiles(lostDir);
            EXPECT_TRUE(expected == got) << "files that differ:" << differences(expected, got);
        }
    }
}

TEST(StandardOutput, LostLinesAreToldByTheConverter) {
    for (const LostOutput& lost : lostOutputs) {
        for (const char* frames : {"three frames", "no frame"}) {
            SCOPED_TRACE(std::string(frames) + " with " + lost.what);
            TempDir normalDir, lostDir;
            if (std::string(frames) == "three frames") {
                putFrames(normalDir, 3);
                putFrames(lostDir, 3);
            }
            const RunResult normal = testutil::run(testutil::animconvPath(), {"walk", "preview"}, normalDir.path());
            RunLimits limits;
            limits.standardOutput = lost.standardOutput;
            const RunResult r = testutil::run(testutil::animconvPath(), {"walk", "preview"}, lostDir.path(), "", limits);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, normal.err + "animconv: write error: " + std::strerror(lost.error) + "\n");
            const Files expected = folderFiles(normalDir), got = folderFiles(lostDir);
            EXPECT_TRUE(expected == got) << "files that differ:" << differences(expected, got);
        }
    }
}

// Standard output and standard error both closed: no file the program opens
// takes their numbers, so that no console line or message lands in one (the
// source of quelm would take standard output's, its object file standard
// error's, where the explanation of an error of pass 2 goes; animconv's
// frame table and data file would take both, and a refused frame's message
// would go into the data file). The files are those of a normal run.
TEST(StandardOutput, ClosedDescriptorsAreTakenByNoFile) {
    struct Run {
        const char* what;
        std::string program;
        std::vector<std::string> args;
    };
    const std::vector<Run> runs = {
        {"quelm", testutil::quelmPath(), {"game.asm", "sfc", "labels", "explain"}},
        {"animconv", testutil::animconvPath(), {"walk", "preview"}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        TempDir normalDir, closedDir;
        for (const TempDir* dir : {&normalDir, &closedDir}) {
            putProgram(*dir);
            testutil::writeFile(dir->file("game.asm"), "\torg $808000\nstart:\tnop\n\tlda missing\n");
            putFrames(*dir, 3);
            testutil::writeFile(dir->file("walk0004.pcx"), "not a picture");
        }
        const RunResult normal = testutil::run(run.program, run.args, normalDir.path());
        ASSERT_FALSE(normal.err.empty());
        RunLimits limits;
        limits.standardOutput = "-";
        limits.closeStandardError = true;
        const RunResult r = testutil::run(run.program, run.args, closedDir.path(), "", limits);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out + r.err, "");
        const Files expected = folderFiles(normalDir), got = folderFiles(closedDir);
        EXPECT_TRUE(expected == got) << "files that differ:" << differences(expected, got);
    }
}

// A file that is there but cannot be opened for want of file handles (or
// for a link to itself): the console says what it always says, the
// explanation adds the system's reason. The source takes the one handle
// that four leave, an include finds none.
TEST(OpenFiles, TheSystemsReasonIsGiven) {
    const std::string tooMany = std::strerror(EMFILE);
    {
        TempDir dir;
        putProgram(dir);
        RunLimits limits;
        limits.openFiles = 4;
        const RunResult r = testutil::run(testutil::quelmPath(), {"game.asm", "explain"}, dir.path(), "", limits);
        EXPECT_EQ(r.out, testutil::quelmBanner + "Pass 1\n[line 3] Error: file not found\nAssembly aborted\n");
        EXPECT_EQ(r.err, "game.asm:3:10: error: file not found: 'a.inc': " + tooMany + "\n\tinclude \"a.inc\"\n\t        ^\n");
        EXPECT_EQ(r.exitCode, 1);
        ASSERT_EQ(symlink("self.asm", dir.file("self.asm").c_str()), 0);
        const RunResult self = testutil::run(testutil::quelmPath(), {"self.asm", "explain"}, dir.path());
        EXPECT_EQ(self.out, testutil::quelmBanner + "Error: cannot open source file\n");
        EXPECT_EQ(self.err, "quelm: error: cannot open source file 'self.asm': " + std::string(std::strerror(ELOOP)) + "\n");
        EXPECT_EQ(self.exitCode, 1);
    }
    {
        // The incbin of pass 2, read with the object file open: five handles
        // take the source and the object file only.
        TempDir dir;
        testutil::writeFile(dir.file("game.asm"), "\torg $808000\n\tincbin \"b.bin\"\n");
        testutil::writeFile(dir.file("b.bin"), "\x01\x02");
        RunLimits limits;
        limits.openFiles = 5;
        const RunResult r = testutil::run(testutil::quelmPath(), {"game.asm", "explain"}, dir.path(), "", limits);
        EXPECT_EQ(r.out, testutil::quelmBanner + "Pass 1\nPass 2\n[line 2] Error: file not found\nAssembly aborted\n");
        EXPECT_EQ(r.err, "game.asm:2:9: error: file not found: 'b.bin': " + tooMany + "\n\tincbin \"b.bin\"\n\t       ^\n");
    }
#if !defined(__SANITIZE_ADDRESS__)
    // (The sanitizers' run time needs handles of its own when the reading
    // thread starts.)
    {
        // The converter's two files take the handles that five leave.
        TempDir dir;
        putFrames(dir, 2);
        RunLimits limits;
        limits.openFiles = 5;
        const RunResult r = testutil::run(testutil::animconvPath(), {"walk"}, dir.path(), "", limits);
        EXPECT_EQ(r.out, "0 animation bytes\n0 compressed bytes\n");
        EXPECT_TRUE(startsWith(r.err, "animconv: walk0001.pcx: cannot be opened: " + tooMany + " (frames are named"))
            << r.err;
        EXPECT_EQ(r.exitCode, 1);
    }
#endif
}

// Memory that runs out, at every data size (or address space) limit from one
// too small to start
// to one that is enough: the run ends as it always does, or with status 1 and
// lines "PROGRAM: out of memory ..." on standard error behind a prefix of the
// console lines of the run without limit: standard output goes to standard
// error's pipe, so that the order shows that those lines were flushed first.
// Below the smallest limit at which the program prints anything of its own
// it may not start at all.
// AddressSanitizer cannot run under such limits. The number of runs that ran
// out of memory.
enum Limit { dataSize, addressSpace };

template <typename Prepare, typename CheckFailed>
int everyLimit(Limit limit, const std::string& program, const std::vector<std::string>& args, long fromKb, long toKb,
               long stepKb, const std::string& prefix, Prepare prepare, CheckFailed checkFailed) {
    TempDir normalDir;
    prepare(normalDir);
    const RunResult normal = testutil::run(program, args, normalDir.path());
    EXPECT_EQ(normal.err, "");
    const Files normalFiles = folderFiles(normalDir);
    bool started = false;
    int completed = 0, outOfMemory = 0;
    for (long kb = fromKb; kb <= toKb; kb += stepKb) {
        SCOPED_TRACE(std::to_string(kb) + " KB");
        TempDir dir;
        prepare(dir);
        RunLimits limits;
        (limit == dataSize ? limits.dataSize : limits.addressSpace) = kb * 1024;
        limits.seconds = 60;
        limits.standardOutput = "stderr";
        RunResult r = testutil::run(program, args, dir.path(), "", limits);
        // The console lines, then the messages.
        const size_t message = r.err.find(prefix);
        r.out = r.err.substr(0, message == std::string::npos ? r.err.size() : message);
        r.err = message == std::string::npos ? "" : r.err.substr(message);
        // Too small for the program to start: the loader or the run-time
        // library's own start fails (and may say so in its words).
        const bool startFailed = r.out.empty() || r.out.find("error while loading shared libraries") != std::string::npos ||
                                 r.out.find("terminate called without an active exception") != std::string::npos ||
                                 r.out.find("cannot allocate TLS") != std::string::npos;
        if (!started && r.err.empty() && startFailed) continue;
        started = true;
        if (r.exitCode == normal.exitCode && r.out == normal.out && r.err.empty()) {
            ++completed;
            const Files files = folderFiles(dir);
            EXPECT_TRUE(files == normalFiles) << "files that differ:" << differences(normalFiles, files);
            continue;
        }
        ++outOfMemory;
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_FALSE(r.err.empty()) << r.out;
        for (const std::string& line : lines(r.err)) EXPECT_TRUE(startsWith(line, prefix)) << line;
        EXPECT_TRUE(startsWith(normal.out, r.out)) << r.out;
        checkFailed(dir, r);
    }
    EXPECT_GT(completed, 0) << "no limit was enough";
    EXPECT_GT(outOfMemory, 0) << "memory never ran out";
    return outOfMemory;
}

#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNDER_ADDRESS_SANITIZER() GTEST_SKIP() << "AddressSanitizer cannot run under a data size limit"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER()
#endif

TEST(OutOfMemory, AssemblerStopsWithAMessage) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    // Eight includes inside one another, each with the buffers of an open
    // file, and labels.
    auto prepare = [](const TempDir& dir) {
        std::string source = "\torg $808000\n\tinclude \"n0.inc\"\n";
        for (int i = 0; i < 2000; ++i) source += "lab" + std::to_string(i) + ":\tlda.w #" + std::to_string(i) + "\n";
        testutil::writeFile(dir.file("game.asm"), source);
        for (int i = 0; i < 8; ++i)
            testutil::writeFile(dir.file("n" + std::to_string(i) + ".inc"),
                                "\tnop\n" + (i < 7 ? "\tinclude \"n" + std::to_string(i + 1) + ".inc\"\n" : std::string()));
        testutil::writeFile(dir.file("game.sfc"), "an image of an earlier build");
    };
    // A pass that runs out of memory stops as at an error that stops it: the
    // driver goes on to the labels file.
    int inPass = 0;
    auto checkFailed = [&inPass](const TempDir& dir, const RunResult& r) {
        EXPECT_FALSE(testutil::fileExists(dir.file("game.sfc"))) << "an earlier sfc file is removed";
        if (r.err.find("in pass 1") != std::string::npos) {
            EXPECT_FALSE(testutil::fileExists(dir.file("game.smc"))) << "no object file after pass 1 stopped";
        }
        if (lines(r.err).size() == 1 && r.err.find(" in pass ") != std::string::npos) {
            ++inPass;
            EXPECT_TRUE(testutil::fileExists(dir.file("game.lab"))) << r.err;
        }
    };
    everyLimit(dataSize, testutil::quelmPath(), {"game.asm", "sfc", "labels"}, 512, 4096, 32, "quelm: out of memory ",
                   prepare, checkFailed);
    EXPECT_GT(inPass, 0) << "memory never ran out in a pass";
}

TEST(OutOfMemory, ConverterStopsWithAMessage) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    auto prepare = [](const TempDir& dir) { putFrames(dir, 5); };
    // Nothing is left that looks like the result of the run, nor of an
    // earlier one: only the frames.
    auto checkFailed = [](const TempDir& dir, const RunResult&) {
        const Files files = folderFiles(dir);
        EXPECT_EQ(files.size(), 5u) << "files beside the frames:" << differences({}, files);
    };
    everyLimit(dataSize, testutil::animconvPath(), {"walk"}, 256, 1536, 16, "animconv: out of memory ", prepare,
               checkFailed);
    // Under an address space limit the frames are read in turn: memory
    // runs out below 8 MB.
    everyLimit(addressSpace, testutil::animconvPath(), {"walk"}, 5632, 8192, 64, "animconv: out of memory ", prepare,
               checkFailed);
}

// How a run of the converter ended, for the limits below.
enum class Ending { startFailed, completed, outOfMemory, other };

Ending endingOf(const RunResult& r, const RunResult& normal) {
    if (r.exitCode == 127 && (r.err.find("error while loading shared libraries") != std::string::npos ||
                              r.err.find("cannot allocate TLS") != std::string::npos))
        return Ending::startFailed;
    if (r.exitCode == normal.exitCode && r.out == normal.out && r.err == normal.err) return Ending::completed;
    if (r.exitCode == 1 && startsWith(r.err, "animconv: out of memory while ") && lines(r.err).size() == 1)
        return Ending::outOfMemory;
    return Ending::other;
}

// The converter at every limit of its address space and its data, from
// where it cannot even be loaded up to plenty: it never aborts (not even
// where the exception that tells it could not be had), says it is out of
// memory with status 1, and once a limit is enough, every larger one is
// (the thread that reads ahead would take room it does not need). And
// every allocation in turn failing for good (the test library): the same.
TEST(OutOfMemory, ConverterNeverAbortsAndMoreMemoryIsNeverLess) {
    SKIP_UNDER_ADDRESS_SANITIZER();
    TempDir normalDir;
    putFrames(normalDir, 5);
    const RunResult normal = testutil::run(testutil::animconvPath(), {"walk", "preview"}, normalDir.path());
    ASSERT_EQ(normal.exitCode, 0);
    struct Range {
        Limit limit;
        long fromKb, toKb, stepKb;
        bool goesOn;  // from where the range before ended, with enough memory
    };
    // Finely where the program starts to run, coarser above.
    for (const Range& range : {Range{addressSpace, 5504, 8192, 32, false}, Range{addressSpace, 8192, 16384, 128, true},
                               Range{dataSize, 128, 1664, 32, false}}) {
        bool enough = range.goesOn;
        int outOfMemory = 0;
        for (long kb = range.fromKb; kb <= range.toKb; kb += range.stepKb) {
            SCOPED_TRACE((range.limit == addressSpace ? "address space " : "data ") + std::to_string(kb) + " KB");
            TempDir dir;
            putFrames(dir, 5);
            RunLimits limits;
            (range.limit == dataSize ? limits.dataSize : limits.addressSpace) = kb * 1024;
            limits.seconds = 60;
            const RunResult r = testutil::run(testutil::animconvPath(), {"walk", "preview"}, dir.path(), "", limits);
            const Ending ending = endingOf(r, normal);
            EXPECT_NE(ending, Ending::other) << r.exitCode << " " << r.err;
            if (enough) {
                EXPECT_EQ(ending, Ending::completed) << "a smaller limit was enough: " << r.err;
            }
            enough = enough || ending == Ending::completed;
            if (ending == Ending::outOfMemory) ++outOfMemory;
        }
        EXPECT_TRUE(enough) << "no limit was enough";
        if (!range.goesOn) {
            EXPECT_GT(outOfMemory, 0) << "memory never ran out";
        }
    }
#if !defined(__SANITIZE_ADDRESS__)
    bool completed = false;
    for (int n = 1; !completed && n < 5000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        TempDir dir;
        putFrames(dir, 5);
        setenv("SHIM_FAIL_ALLOCATION", std::to_string(n).c_str(), 1);
        setenv("LD_PRELOAD", CONVERTER_SHIM_PATH, 1);
        const RunResult r = testutil::run(testutil::animconvPath(), {"walk", "preview"}, dir.path());
        unsetenv("LD_PRELOAD");
        unsetenv("SHIM_FAIL_ALLOCATION");
        const Ending ending = endingOf(r, normal);
        EXPECT_TRUE(ending == Ending::completed || ending == Ending::outOfMemory) << r.exitCode << " " << r.err;
        if (ending == Ending::outOfMemory) {
            const Files files = folderFiles(dir);
            EXPECT_EQ(files.size(), 5u) << "files beside the frames:" << differences({}, files);
        }
        completed = ending == Ending::completed;
    }
    EXPECT_TRUE(completed) << "the run never had all it needed";
#endif
}

}  // namespace
