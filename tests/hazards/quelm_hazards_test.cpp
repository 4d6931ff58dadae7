// quelm among other things happening on the machine: a second run beside it
// writing the same files, a signal at the worst moment, an input rewritten
// while the assembly reads it, a reader of standard output that has gone,
// names at the file system's limits, file names that make must read. Exact
// moments are hit with the preloaded hazard library (HAZARD_LIBRARY), which
// acts right after the run creates a given file, and the allocation library
// (ALLOCATION_LIBRARY) makes malloc fail from a given call on; the loops of
// concurrent runs and kills use a fixed seed.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "romheader.h"
#include "testutil.h"

namespace {

using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

const std::string& banner = testutil::quelmBanner;

// A run started in the background: its standard output and error go to
// files of a folder of their own.
struct Started {
    pid_t pid = -1;
    std::string outPath, errPath;
};

struct Finished {
    int exitCode = -1;  // exit status, or 128 + the signal that ended it
    std::string out, err;
};

enum class Output { file, goneReader };

// Starts quelm with `args` in `cwd`, with the environment variables `env`
// added (and the hazard library preloaded when `env` names a hazard, the
// allocation library when it names HAZARD_FAIL_ALLOCATION).
// Standard output goes to a file, or to a pipe whose reader has already
// gone.
Started start(const std::vector<std::string>& args, const std::string& cwd, const TempDir& logs,
              const std::vector<std::pair<std::string, std::string>>& env = {}, Output output = Output::file) {
    static int serial = 0;
    Started s;
    s.outPath = logs.file("out" + std::to_string(serial));
    s.errPath = logs.file("err" + std::to_string(serial));
    ++serial;
    int goneReader[2] = {-1, -1};
    if (output == Output::goneReader) {
        if (pipe(goneReader) != 0) return s;
        close(goneReader[0]);
    }
    s.pid = fork();
    if (s.pid == 0) {
        int out = output == Output::file ? open(s.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) : goneReader[1];
        int err = open(s.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0) _exit(124);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // A writer of a pipe that has no reader is killed unless it says no.
        signal(SIGPIPE, SIG_DFL);
        for (const auto& v : env) setenv(v.first.c_str(), v.second.c_str(), 1);
        if (!env.empty()) {
            const bool allocations = env.front().first == "HAZARD_FAIL_ALLOCATION";
            setenv("LD_PRELOAD", allocations ? ALLOCATION_LIBRARY : HAZARD_LIBRARY, 1);
            // A sanitizer's run time then comes second among the libraries.
            const char* options = getenv("ASAN_OPTIONS");
            const std::string asan = std::string(options ? options : "") + (options ? ":" : "") +
                                     "verify_asan_link_order=0";
            setenv("ASAN_OPTIONS", asan.c_str(), 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(testutil::quelmPath()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(testutil::quelmPath(), argv.data());
        _exit(127);
    }
    if (goneReader[1] >= 0) close(goneReader[1]);
    return s;
}

Finished finish(const Started& s) {
    Finished f;
    int status = 0;
    while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) f.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) f.exitCode = 128 + WTERMSIG(status);
    f.out = readFile(s.outPath);
    f.err = readFile(s.errPath);
    return f;
}

Finished runQuelm(const std::vector<std::string>& args, const std::string& cwd,
                  const std::vector<std::pair<std::string, std::string>>& env = {}, Output output = Output::file) {
    TempDir logs;
    return finish(start(args, cwd, logs, env, output));
}

using testutil::folderNames;

// The names in a folder that hold ".tmp": what a run writes before it
// takes its final name.
std::string temporaryFiles(const std::string& path) {
    std::string found;
    for (const std::string& name : folderNames(path))
        if (name.find(".tmp") != std::string::npos) found += " " + name;
    return found;
}

// A program of four banks with a label in each and the internal header in
// the first, so that the image has a checksum and its writing takes a while.
std::string fourBanks(int variant) {
    std::string s = "\torg $808000\nstart:\tlda.w #" + std::to_string(variant) + "\n\tjmp start\n";
    s += "\tpad $80ffc0\n\tdc.b \"HAZARD TEST          \"\n\tdc.b $20, 0, 8, 0, 1, 0, 0\n";
    s += "\tdc.w $0000, $ffff\n\tpad $818000\n";
    for (int bank = 1; bank < 4; ++bank) {
        s += "bank" + std::to_string(bank) + ":\tdc.b " + std::to_string(bank + variant) + "\n";
        s += "\tpad $8" + std::to_string(bank + 1) + "8000\n";
    }
    return s;
}

// True when the image's checksum words hold the console's sum of it and
// its complement.
bool checksumIsValid(const std::string& image) {
    testutil::LoRomHeader header;
    if (!testutil::readLoRomHeader(image, header)) return false;
    return header.checksum == testutil::consoleChecksum(image) && (header.checksum ^ header.complement) == 0xFFFF;
}

// A debug file with the times of change of its files left out: runs in two
// folders read sources written at other moments.
std::string withoutTimes(std::string debugFile) {
    for (size_t at = debugFile.find(",mtime=0x"); at != std::string::npos; at = debugFile.find(",mtime=0x", at + 1))
        debugFile.erase(at, debugFile.find(',', at + 1) - at);
    return debugFile;
}

// The files a clean run of `source` with `args` writes, made in a folder of
// their own.
std::map<std::string, std::string> cleanRun(const std::string& source, const std::vector<std::string>& args,
                                            std::string* out = nullptr) {
    TempDir dir;
    writeFile(dir.file("game.asm"), source);
    const Finished f = runQuelm(args, dir.path());
    EXPECT_EQ(f.exitCode, 0) << f.out << f.err;
    if (out) *out = f.out;
    std::map<std::string, std::string> files;
    for (const std::string& name : folderNames(dir.path())) files[name] = readFile(dir.file(name));
    return files;
}

// The .sfc is made from the bytes this run assembled: another run that
// rewrites the object file meanwhile (as two builds of one make -j do)
// changes nothing in it. The other run is played by the hazard library,
// which rewrites the object file right after this run has created its
// image's temporary file.
TEST(SecondRun, TheImageIsMadeFromThisRunsOwnBytes) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* object;
    };
    const std::vector<Case> cases = {
        {"a ROM image", {"game.asm", "sfc"}, "game.smc"},
        {"a plain object", {"game.asm", "object", "sfc"}, "game.obj"},
    };
    for (const Case& c : cases) {
        std::string normalOut;
        const auto expected = cleanRun(fourBanks(0), c.args, &normalOut);
        ASSERT_EQ(expected.count("game.sfc"), 1u);
        const std::string rightImage = expected.at("game.sfc");
        ASSERT_EQ(rightImage.size(), 4u * 0x8000);
        // The other run's object file: shorter (it has just been truncated)
        // or as long with other bytes.
        for (const std::string& other : {std::string(), std::string(600, '\x55'), expected.at(c.object) + "tail"}) {
            SCOPED_TRACE(std::string(c.what) + ", the object file rewritten with " + std::to_string(other.size()) +
                         " bytes");
            TempDir dir;
            writeFile(dir.file("game.asm"), fourBanks(0));
            std::string otherBytes = other;
            for (size_t i = 512; i < otherBytes.size(); i += 97) otherBytes[i] = static_cast<char>(i);
            writeFile(dir.file("other.bin"), otherBytes);
            const Finished f = runQuelm(c.args, dir.path(),
                                        {{"HAZARD_ON_CREATE", "game.sfc"},
                                         {"HAZARD_ACTION", "rewrite:other.bin:" + std::string(c.object)}});
            EXPECT_EQ(f.exitCode, 0) << f.out << f.err;
            EXPECT_EQ(f.out, normalOut);
            const std::string image = readFile(dir.file("game.sfc"));
            EXPECT_TRUE(image == rightImage) << "image of " << image.size() << " bytes";
            EXPECT_TRUE(checksumIsValid(image));
            EXPECT_EQ(temporaryFiles(dir.path()), "");
        }
    }
}

// Two runs of the same build at once, in pairs started a random moment
// apart (a fixed seed): each run succeeds and the image that stays is whole
// and right, and so are the object file and the listing, which both runs
// write in place with the same bytes.
TEST(SecondRun, TwoRunsAtOnceBothLeaveARightImage) {
    std::string normalOut;
    const auto expected = cleanRun(fourBanks(1), {"game.asm", "sfc", "list"}, &normalOut);
    const std::string rightImage = expected.at("game.sfc");
    std::mt19937 random(26);
    TempDir dir, logs;
    writeFile(dir.file("game.asm"), fourBanks(1));
    for (int pair = 0; pair < 24; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        const Started first = start({"game.asm", "sfc", "list"}, dir.path(), logs);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        const Started second = start({"game.asm", "sfc", "list"}, dir.path(), logs);
        for (const Started* s : {&first, &second}) {
            const Finished f = finish(*s);
            EXPECT_EQ(f.exitCode, 0) << f.out << f.err;
            EXPECT_EQ(f.out, normalOut);
        }
        EXPECT_TRUE(readFile(dir.file("game.sfc")) == rightImage);
        EXPECT_TRUE(readFile(dir.file("game.smc")) == expected.at("game.smc"));
        EXPECT_TRUE(readFile(dir.file("game.lis")) == expected.at("game.lis"));
        EXPECT_EQ(temporaryFiles(dir.path()), "");
    }
}

// A file the assembly reads that changes between the two passes (here
// right after pass 1, when the object file is created): the run stops with
// the file's name, status 1, and leaves no .sfc (an earlier one is
// removed). Both kinds of change: the same file rewritten, another file
// renamed over it.
TEST(ChangedInput, AFileChangedBetweenThePassesStopsTheBuild) {
    // The include holds 2 nops in pass 1 and 7 in pass 2: pass 2 would
    // encode the new text against labels placed by pass 1. Its new last
    // line is a fault that pass 2 would report if it read the file: it is
    // refused as it is opened.
    const std::string mainSource = "\torg $808000\n\tinclude \"inc.asm\"\nafter:\tincbin \"data.bin\"\n\tjmp after\n";
    struct Case {
        const char* file;
        std::string replacement;
    };
    const std::vector<Case> cases = {
        {"inc.asm", "\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tnop\n\tlda undefined\n"},
        {"game.asm", mainSource + "\tnop\n"},
        {"data.bin", std::string(9, '\x09')},
    };
    for (const Case& c : cases) {
        for (const char* how : {"rewrite", "replace"}) {
            SCOPED_TRACE(std::string(c.file) + ", " + how);
            TempDir dir;
            writeFile(dir.file("game.asm"), mainSource);
            writeFile(dir.file("inc.asm"), "\tnop\n\tnop\n");
            writeFile(dir.file("data.bin"), "\x01\x02\x03");
            writeFile(dir.file("game.sfc"), "an image of an earlier build");
            writeFile(dir.file("new"), c.replacement);
            const Finished f =
                runQuelm({"game.asm", "sfc", "labels"}, dir.path(),
                         {{"HAZARD_ON_CREATE", "game.smc"}, {"HAZARD_ACTION", std::string(how) + ":new:" + c.file}});
            EXPECT_EQ(f.exitCode, 1);
            EXPECT_EQ(f.out, banner + "Pass 1\nPass 2\nError: file " + c.file + " changed during the assembly\n");
            EXPECT_FALSE(testutil::fileExists(dir.file("game.sfc")));
            EXPECT_EQ(temporaryFiles(dir.path()), "");
        }
    }
    // Without a change the same build succeeds.
    TempDir dir;
    writeFile(dir.file("game.asm"), mainSource);
    writeFile(dir.file("inc.asm"), "\tnop\n\tnop\n");
    writeFile(dir.file("data.bin"), "\x01\x02\x03");
    const Finished f = runQuelm({"game.asm", "sfc"}, dir.path());
    EXPECT_EQ(f.exitCode, 0);
    EXPECT_EQ(f.out, banner + "Pass 1\nPass 2\n");
}

// A signal that ends the run (SIGTERM, SIGINT, SIGHUP) while the image is
// being written under its temporary name: the temporary file goes, no
// image is left, and the run ends with that signal, as make expects.
TEST(Signals, AnEndingSignalRemovesThisRunsTemporaryFiles) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        writeFile(dir.file("game.asm"), fourBanks(2));
        const Finished f = runQuelm({"game.asm", "sfc"}, dir.path(),
                                    {{"HAZARD_ON_CREATE", "game.sfc"}, {"HAZARD_ACTION", "signal:" + std::to_string(signal)}});
        EXPECT_EQ(f.exitCode, 128 + signal);
        EXPECT_EQ(temporaryFiles(dir.path()), "");
        EXPECT_FALSE(testutil::fileExists(dir.file("game.sfc")));
    }
}

// Kills at random moments of runs (a fixed seed): whatever the moment, no
// temporary file stays, and an image that is there is the right one.
TEST(Signals, KillsAtRandomMomentsLeaveNoTemporaryFile) {
    std::string source = fourBanks(3);
    for (int i = 0; i < 3000; ++i) source += "l" + std::to_string(i) + ":\tlda.l l" + std::to_string(i) + "\n";
    // With the debug file too, whose writer runs beside pass 2.
    const std::vector<std::string> args = {"game.asm", "sfc", "dbg"};
    const auto clean = cleanRun(source, args);
    const std::string rightImage = clean.at("game.sfc");
    const std::string rightDebugFile = withoutTimes(clean.at("game.dbg"));
    std::mt19937 random(8);
    TempDir dir, logs;
    writeFile(dir.file("game.asm"), source);
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int k = 0; k < 30; ++k) {
        const int signal = signals[k % 3];
        SCOPED_TRACE("kill " + std::to_string(k));
        const Started s = start(args, dir.path(), logs);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 6000));
        kill(s.pid, signal);
        const Finished f = finish(s);
        EXPECT_TRUE(f.exitCode == 0 || f.exitCode == 128 + signal) << f.exitCode;
        EXPECT_EQ(temporaryFiles(dir.path()), "");
        if (testutil::fileExists(dir.file("game.sfc"))) {
            EXPECT_TRUE(readFile(dir.file("game.sfc")) == rightImage);
        }
        if (testutil::fileExists(dir.file("game.dbg"))) {
            EXPECT_TRUE(withoutTimes(readFile(dir.file("game.dbg"))) == rightDebugFile);
        }
    }
}

// A reader of standard output that has gone (quelm ... | head -1): the run
// does everything as usual, then says "write error" and exits with 1.
TEST(StandardOutput, AReaderThatHasGoneIsAWriteError) {
    // Many unknown words: more lines than a pipe holds.
    std::vector<std::string> args = {"game.asm", "sfc", "labels"};
    for (int i = 0; i < 20000; ++i) args.push_back("w" + std::to_string(i));
    TempDir normalDir, goneDir;
    for (const TempDir* dir : {&normalDir, &goneDir}) writeFile(dir->file("game.asm"), fourBanks(4));
    const Finished normal = runQuelm(args, normalDir.path());
    ASSERT_EQ(normal.exitCode, 0);
    const Finished gone = runQuelm(args, goneDir.path(), {}, Output::goneReader);
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(gone.err, "quelm: write error: " + std::string(std::strerror(EPIPE)) + "\n");
    for (const char* name : {"game.smc", "game.sfc", "game.lab"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(readFile(goneDir.file(name)) == readFile(normalDir.file(name)));
    }
}

// Memory that runs out for good at each allocation of a run in turn, the
// very first included (then even the reserve the program takes at its
// start cannot be had): the run ends as a normal run, or with status 1,
// the one out-of-memory line and no image of an earlier build nor any
// temporary file; never with an abort or a crash.
TEST(Memory, AllocationsFailingFromAnyOneOnNeverAbortTheRun) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own allocator stands in for malloc";
#endif
    const std::string source = fourBanks(6) + "\tinclude \"inc.asm\"\n";
    std::string normalOut;
    TempDir normalDir;
    writeFile(normalDir.file("game.asm"), source);
    writeFile(normalDir.file("inc.asm"), "\tnop\n");
    // The debug file's writer allocates on a thread of its own beside pass 2.
    const std::vector<std::string> args = {"game.asm", "sfc", "labels", "list", "dbg"};
    const Finished normal = runQuelm(args, normalDir.path());
    ASSERT_EQ(normal.exitCode, 0);
    int failed = 0, completedInARow = 0;
    for (long n = 0; n < 2000 && completedInARow < 5; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " on fail");
        TempDir dir;
        writeFile(dir.file("game.asm"), source);
        writeFile(dir.file("inc.asm"), "\tnop\n");
        writeFile(dir.file("game.sfc"), "an image of an earlier build");
        writeFile(dir.file("game.dbg"), "a debug file of an earlier build");
        const Finished f = runQuelm(args, dir.path(), {{"HAZARD_FAIL_ALLOCATION", std::to_string(n)}});
        EXPECT_TRUE(f.exitCode == 0 || f.exitCode == 1) << f.exitCode << " " << f.err;
        EXPECT_EQ(temporaryFiles(dir.path()), "");
        if (f.exitCode == 0 && f.err.empty()) {
            ++completedInARow;
            EXPECT_EQ(f.out, normal.out);
            EXPECT_TRUE(readFile(dir.file("game.sfc")) == readFile(normalDir.file("game.sfc")));
            EXPECT_TRUE(withoutTimes(readFile(dir.file("game.dbg"))) ==
                        withoutTimes(readFile(normalDir.file("game.dbg"))));
            continue;
        }
        completedInARow = 0;
        ++failed;
        EXPECT_EQ(f.exitCode, 1);
        EXPECT_TRUE(f.err.rfind("quelm: out of memory ", 0) == 0) << f.err;
        EXPECT_TRUE(normal.out.rfind(f.out, 0) == 0) << f.out;
        EXPECT_FALSE(testutil::fileExists(dir.file("game.sfc")));
        EXPECT_FALSE(testutil::fileExists(dir.file("game.dbg")));
    }
    EXPECT_EQ(completedInARow, 5) << "no run got to its end";
    EXPECT_GT(failed, 0);
}

// A source name that takes nearly all of the 255 bytes a file name may
// have: the .sfc, whose name fits, is written (its temporary name fits too).
TEST(Names, AnImageWhoseNameFitsIsWrittenWhateverItsLength) {
    for (size_t length : {200u, 247u, 251u}) {
        SCOPED_TRACE(std::to_string(length) + " characters before the extension");
        TempDir dir;
        const std::string base(length, 'n');
        writeFile(dir.file(base + ".asm"), fourBanks(5));
        const Finished f = runQuelm({base + ".asm", "sfc"}, dir.path());
        EXPECT_EQ(f.exitCode, 0) << f.out;
        EXPECT_EQ(f.out, banner + "Pass 1\nPass 2\n");
        EXPECT_TRUE(checksumIsValid(readFile(dir.file(base + ".sfc"))));
        EXPECT_EQ(temporaryFiles(dir.path()), "");
    }
}

void setTime(const std::string& path, time_t seconds) {
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// The make rule of "deps" read by make itself: with names that hold the
// characters make gives a meaning (":", "%", "#", "$", blanks, the
// wildcards), make reads the rule, takes the object file as up to date
// while it is newer than every input, and as out of date as soon as any
// one input is newer.
TEST(Dependencies, MakeReadsEveryNameAsItIs) {
    if (!testutil::haveProgram("make")) GTEST_SKIP() << "make is not installed";
    const std::vector<std::string> binaries = {"c:d.bin", "p%.bin", "h#.bin", "d$.bin", "a b.bin",
                                               "w*.bin", "q?.bin", "br[1].bin", "t\tab.bin",
                                               "pc%.bin", "a&b(1)~.bin"};
    TempDir dir;
    std::string source = "\torg $808000\n\tinclude \"inc lude.asm\"\n";
    for (const std::string& name : binaries) {
        source += "\tincbin \"" + name + "\"\n";
        writeFile(dir.file(name), "\x01");
    }
    writeFile(dir.file("inc lude.asm"), "\tnop\n");
    writeFile(dir.file("game.asm"), source);
    // Files whose names the wildcards would match: a make that globs the
    // names sees these too.
    for (const char* decoy : {"wXX.bin", "qz.bin", "br1.bin"}) writeFile(dir.file(decoy), "");
    const Finished f = runQuelm({"game.asm", "deps"}, dir.path());
    ASSERT_EQ(f.exitCode, 0) << f.out;
    writeFile(dir.file("Makefile"), "game.smc:\n\t@exit 7\n-include game.d\n");
    std::vector<std::string> inputs = binaries;
    inputs.push_back("game.asm");
    inputs.push_back("inc lude.asm");
    const time_t now = time(nullptr);
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        for (const std::string& other : inputs) setTime(dir.file(other), now - 100);
        setTime(dir.file("game.smc"), now - 50);
        testutil::RunResult upToDate = testutil::run("make", {"-q", "game.smc"}, dir.path());
        EXPECT_EQ(upToDate.exitCode, 0) << upToDate.out << upToDate.err;
        setTime(dir.file(input), now);
        testutil::RunResult outOfDate = testutil::run("make", {"-q", "game.smc"}, dir.path());
        EXPECT_EQ(outOfDate.exitCode, 1) << outOfDate.out << outOfDate.err;
    }
}

// A name that make cannot read in any spelling (one that holds a line
// feed, a ";", a "=" or a "|", or ends in a backslash) is refused: a
// warning saying so, no dependency file (an earlier one is removed), and
// the build itself goes on.
TEST(Dependencies, ANameMakeCannotReadIsRefused) {
    struct Case {
        const char* what;
        std::string source;   // the source's name
        std::string base;     // what the outputs are named from
        std::string incbin;   // a file it includes, or ""
    };
    const std::vector<Case> cases = {
        {"a line feed", "two\nlines.asm", "two\nlines", ""},
        {"a ';'", "game.asm", "game", "x;y.bin"},
        {"a '='", "game.asm", "game", "a=b.bin"},
        {"a '|'", "x|y.asm", "x|y", ""},
        // (A source name: in an include or incbin name "\\" is a folder separator.)
        {"a '\\' at its end", "src\\", "src\\", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string source = "\torg $808000\n\tnop\n";
        if (!c.incbin.empty()) {
            source += "\tincbin \"" + c.incbin + "\"\n";
            writeFile(dir.file(c.incbin), "\x01");
        }
        const std::string& base = c.base;
        writeFile(dir.file(c.source), source);
        writeFile(dir.file(base + ".d"), "an earlier rule");
        const Finished f = runQuelm({c.source, "deps"}, dir.path());
        EXPECT_EQ(f.exitCode, 0);
        EXPECT_EQ(f.out, banner + "Pass 1\nWarning: no dependency file: a file name holds " + c.what +
                             ", which make cannot read\nPass 2\n");
        EXPECT_FALSE(testutil::fileExists(dir.file(base + ".d")));
        EXPECT_TRUE(testutil::fileExists(dir.file(base + ".smc")));
    }
}

// An incbin whose bytes do not fit in the image from where it stands to
// the end of bank $FF: a file of 2 GB or 4 GB, or 20 MB behind an org in
// bank $80, is too large for the image, and the assembly stops; nothing
// of it is read.
TEST(Incbin, AFileTooLargeForTheImageIsSaidToBe) {
    struct Case {
        const char* what;
        const char* org;
        off_t size;
    };
    const std::vector<Case> cases = {
        {"20 MB", "$808000", 20L << 20},
        {"2 GB", "$808000", (2L << 30) - 1},
        {"4 GB", "$808000", 4L << 30},
        {"4 GB and one byte", "$808000", (4L << 30) + 1},
        {"one byte more than bank $FF takes", "$ff8000", 0x8001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir.file("game.asm"), std::string("\torg ") + c.org + "\n\tincbin \"big.bin\"\n\tnop\n");
        writeFile(dir.file("big.bin"), "");
        ASSERT_EQ(truncate(dir.file("big.bin").c_str(), c.size), 0);
        writeFile(dir.file("game.sfc"), "an image of an earlier build");
        const Finished f = runQuelm({"game.asm", "sfc", "explain"}, dir.path());
        EXPECT_EQ(f.exitCode, 1);
        EXPECT_EQ(f.out, banner + "Pass 1\n[line 2] Error: file too large for the image\nAssembly aborted\n");
        EXPECT_NE(f.err.find("'big.bin'"), std::string::npos) << f.err;
        EXPECT_FALSE(testutil::fileExists(dir.file("game.smc")));
        EXPECT_FALSE(testutil::fileExists(dir.file("game.sfc")));
    }
    // Up to the last byte of bank $FF it fits.
    TempDir dir;
    writeFile(dir.file("game.asm"), "\torg $ff8000\n\tincbin \"big.bin\"\n");
    writeFile(dir.file("big.bin"), std::string(0x8000, '\x42'));
    const Finished f = runQuelm({"game.asm", "object"}, dir.path());
    EXPECT_EQ(f.exitCode, 0) << f.out;
    EXPECT_EQ(readFile(dir.file("game.obj")), std::string(0x8000, '\x42'));
}

}  // namespace
