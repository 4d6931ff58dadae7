// What becomes of animconv's output files, and of the frames, when things go
// wrong around a run: an output name that leads to a frame, a frame 1 that
// changes while the run reads, an output name that leads to a device,
// another run beside it, a reader of standard output that goes away, a full
// disk, a signal. The moments that matter are hit exactly with the test
// library loaded into the program (shim.c); kills at random moments come
// from a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"
#include "testutil.h"

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;
using Files = std::map<std::string, std::string>;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_WITHOUT_SHIM() GTEST_SKIP() << "the test library cannot be loaded beside a sanitizer"
#else
#define SKIP_WITHOUT_SHIM()
#endif

struct Outcome {
    int exitCode = -1;  // or 128 + the signal
    std::string out;
    std::string err;
};

// Starts animconv in cwd with env added (LD_PRELOAD with the test library
// when withShim), standard output into outPath ("" for a pipe end given as
// outFd), standard error into errPath. The signals and their dispositions
// are the defaults, as a shell gives them.
pid_t start(const std::vector<std::string>& args, const std::string& cwd, const Environment& env, bool withShim,
            const std::string& outPath, const std::string& errPath, int outFd = -1) {
    std::vector<std::string> words = {testutil::animconvPath()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
    if (withShim) setenv("LD_PRELOAD", CONVERTER_SHIM_PATH, 1);
    const int out = outFd >= 0 ? outFd : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// A whole run; its standard output and error are kept beside dir, not in it.
Outcome run(const testutil::TempDir& dir, const std::vector<std::string>& args, const Environment& env = {},
            bool withShim = false) {
    testutil::TempDir logs;
    Outcome o;
    o.exitCode = waitFor(start(args, dir.path(), env, withShim, logs.file("out"), logs.file("err")));
    o.out = testutil::readFile(logs.file("out"));
    o.err = testutil::readFile(logs.file("err"));
    return o;
}

Outcome runWithShim(const testutil::TempDir& dir, const std::vector<std::string>& args, const Environment& env) {
    return run(dir, args, env, true);
}

// Every file of a folder with its bytes; a link as "-> TARGET".
Files folderFiles(const std::string& path) {
    Files files;
    DIR* d = opendir(path.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        const std::string full = path + "/" + name;
        if (lstat(full.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = readlink(full.c_str(), target, sizeof target);
            files[name] = "-> " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else {
            files[name] = S_ISDIR(st.st_mode) ? "<folder>" : testutil::readFile(full);
        }
    }
    if (d) closedir(d);
    return files;
}

std::set<std::string> names(const Files& files) {
    std::set<std::string> out;
    for (const auto& f : files) out.insert(f.first);
    return out;
}

// The names of a folder that look like a temporary file of a run.
std::string temporaryFiles(const std::string& path) {
    std::string out;
    for (const auto& f : folderFiles(path))
        if (f.first.find(".tmp") != std::string::npos) out += " " + f.first;
    return out;
}

// Frames 1 to count of the bundled example (16 frames, repeated).
void putFrames(const testutil::TempDir& dir, int count, const std::string& prefix = "walk") {
    testutil::copyExampleFrames(dir.path(), count, prefix);
}

// The files of a run without anything in its way, for comparison.
Files normalOutputs(int frames, bool preview) {
    testutil::TempDir dir;
    putFrames(dir, frames);
    const Outcome o = run(dir, preview ? std::vector<std::string>{"walk", "preview"} : std::vector<std::string>{"walk"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    Files out;
    for (const char* name : {"walk.SAF", "walk.SAD", "walk.gif"})
        if (testutil::fileExists(dir.file(name))) out[name] = testutil::readFile(dir.file(name));
    return out;
}

void expectOutputs(const testutil::TempDir& dir, const Files& expected) {
    for (const auto& f : expected) EXPECT_TRUE(testutil::readFile(dir.file(f.first)) == f.second) << f.first;
    EXPECT_EQ(temporaryFiles(dir.path()), "");
}

// An output name that is a frame, through a symbolic link, a hard link or
// a link spelt another way: the run stops before it writes anything, names
// both, and every file stays as it was.
TEST(OutputClash, NothingIsWrittenAndBothAreNamed) {
    struct Case {
        const char* what;
        const char* output;
        const char* frame;
        bool hardLink;
        const char* linkTarget;  // for a symbolic link
        bool preview;
    };
    const Case cases[] = {
        {"the data file as a link to the last frame", "walk.SAD", "walk0004.pcx", false, "walk0004.pcx", false},
        {"the table as a hard link of frame 1", "walk.SAF", "walk0001.pcx", true, nullptr, false},
        {"the data file as a hard link of frame 2", "walk.SAD", "walk0002.pcx", true, nullptr, true},
        {"the preview as a link to frame 3", "walk.gif", "walk0003.pcx", false, "walk0003.pcx", true},
        {"the table as a link spelt another way", "walk.SAF", "walk0002.pcx", false, "sub/../walk0002.pcx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir dir;
        putFrames(dir, 4);
        testutil::makeDirs(dir.file("sub"));
        if (c.hardLink) {
            ASSERT_EQ(link(dir.file(c.frame).c_str(), dir.file(c.output).c_str()), 0);
        } else {
            ASSERT_EQ(symlink(c.linkTarget, dir.file(c.output).c_str()), 0);
        }
        const Files before = folderFiles(dir.path());
        const Outcome o = run(dir, c.preview ? std::vector<std::string>{"walk", "preview"} : std::vector<std::string>{"walk"});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "animconv: " + std::string(c.output) + ": output file is the frame file " + c.frame +
                             " (the same file through a link or another name); nothing is written\n");
        EXPECT_TRUE(folderFiles(dir.path()) == before) << "a file was touched";
    }
}

// The same when the link is made while the run reads the frames (here as
// frame 1 is read at the end): the run does its work, and then leaves the
// link, the frames and the earlier files as they are.
TEST(OutputClash, LinkMadeDuringTheRun) {
    SKIP_WITHOUT_SHIM();
    testutil::TempDir dir, side;
    putFrames(dir, 4);
    testutil::writeFile(dir.file("walk.SAF"), "an earlier table");
    ASSERT_EQ(symlink("walk0003.pcx", side.file("link").c_str()), 0);
    Files after = folderFiles(dir.path());
    after["walk.SAD"] = "-> walk0003.pcx";
    const Outcome o = runWithShim(dir, {"walk", "preview"},
                                  {{"SHIM_REPLACE", "2:walk0001.pcx:" + side.file("link") + ":walk.SAD"}});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err,
              "animconv: walk.SAD: output file is the frame file walk0003.pcx (the same file through a link or "
              "another name); nothing is written\n"
              "animconv: walk.gif: not written: the frame table and data did not take their names\n");
    EXPECT_TRUE(folderFiles(dir.path()) == after) << "a file was touched";
}

// The files take their names only at the end, in this order: the earlier
// table goes, the data takes its name, then the table; the preview's GIF
// has its own. A signal between the two renames leaves the new data
// alone, with no table that could be taken for its own.
TEST(PutInPlace, EarlierTableFirstThenTheDataThenTheTable) {
    SKIP_WITHOUT_SHIM();
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "with preview" : "without preview");
        testutil::TempDir dir, logs;
        putFrames(dir, 3);
        testutil::writeFile(dir.file("walk.SAF"), "an earlier table");
        testutil::writeFile(dir.file("walk.SAD"), "earlier data");
        const Outcome o = runWithShim(dir, preview ? std::vector<std::string>{"walk", "preview"} : std::vector<std::string>{"walk"},
                                      {{"SHIM_LOG", logs.file("log")}});
        EXPECT_EQ(o.exitCode, 0) << o.err;
        const std::string log = testutil::readFile(logs.file("log"));
        // The temporary names carry the process number: NAME.tmpPID.
        std::string pid;
        const std::size_t at = log.find(".tmp");
        if (at != std::string::npos) pid = log.substr(at + 4, log.find(' ', at) - at - 4);
        EXPECT_EQ(log, "unlink walk.SAF\nrename walk.SAD.tmp" + pid + " walk.SAD\nrename walk.SAF.tmp" + pid + " walk.SAF\n" +
                           (preview ? "rename walk.gif.tmp" + pid + " walk.gif\n" : ""));
        expectOutputs(dir, normalOutputs(3, preview));
    }
}

TEST(PutInPlace, SignalBetweenTheRenamesLeavesNoTable) {
    SKIP_WITHOUT_SHIM();
    testutil::TempDir dir;
    putFrames(dir, 3);
    testutil::writeFile(dir.file("walk.SAF"), "an earlier table");
    testutil::writeFile(dir.file("walk.SAD"), "earlier data");
    const Outcome o = runWithShim(dir, {"walk"}, {{"SHIM_SIGNAL_AFTER", "walk.SAD"}});
    EXPECT_EQ(o.exitCode, 128 + SIGTERM) << "the signal's own status";
    EXPECT_FALSE(testutil::fileExists(dir.file("walk.SAF")));
    EXPECT_TRUE(testutil::readFile(dir.file("walk.SAD")) == normalOutputs(3, false)["walk.SAD"]);
    EXPECT_EQ(temporaryFiles(dir.path()), "");
}

// Frame 1 is kept as first read for the closing record; read again at the
// end, a file that changed meanwhile (another picture, or no picture)
// stops the run: no files, and the earlier ones gone. The same picture
// written anew is no change.
TEST(FirstFrame, ChangedDuringTheRunStopsIt) {
    SKIP_WITHOUT_SHIM();
    struct Case {
        const char* what;
        const char* replacement;  // frame of the example, or a text
        const char* message;      // "" for none
    };
    const Case cases[] = {
        {"another picture", "walk0009.pcx", "another picture when read again"},
        {"no picture", "", "not a PCX file when read again"},
        {"the same picture", "walk0001.pcx", ""},
    };
    const Files normal = normalOutputs(5, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::TempDir dir, side;
        putFrames(dir, 5);
        testutil::writeFile(dir.file("walk.SAF"), "an earlier table");
        testutil::writeFile(dir.file("walk.SAD"), "earlier data");
        testutil::writeFile(side.file("new.pcx"),
                            *c.replacement ? testutil::readFile(testutil::repoDir() + "/examples/anim/" + c.replacement)
                                           : "no picture at all");
        // The second opening of frame 1 is the reading at the end.
        const Outcome o = runWithShim(dir, {"walk", "preview"},
                                      {{"SHIM_REPLACE", "2:walk0001.pcx:" + side.file("new.pcx") + ":walk0001.pcx"}});
        if (!*c.message) {
            EXPECT_EQ(o.exitCode, 0) << o.err;
            expectOutputs(dir, normal);
            continue;
        }
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.err, std::string("animconv: walk0001.pcx: changed during the run (") + c.message +
                             "); the files are not written\n"
                             "animconv: walk.gif: not written: the frame table and data were not written\n");
        EXPECT_EQ(names(folderFiles(dir.path())),
                  (std::set<std::string>{"walk0001.pcx", "walk0002.pcx", "walk0003.pcx", "walk0004.pcx", "walk0005.pcx"}));
        // Every record line was printed, the closing one from frame 1 as
        // first read.
        testutil::TempDir plain;
        putFrames(plain, 5);
        EXPECT_EQ(o.out, run(plain, {"walk"}).out);
    }
}

// The preview plays the bytes this run wrote, whatever the output names
// lead to: a table or data name that is a link to /dev/zero or /dev/full is
// replaced by the run's file, and the run ends as usual.
TEST(Preview, ReadsOnlyWhatThisRunWrote) {
    const Files normal = normalOutputs(4, true);
    for (const char* device : {"/dev/zero", "/dev/full"})
        for (const char* output : {"walk.SAF", "walk.SAD"}) {
            if (!testutil::fileExists(device)) continue;
            SCOPED_TRACE(std::string(output) + " -> " + device);
            testutil::TempDir dir;
            putFrames(dir, 4);
            ASSERT_EQ(symlink(device, dir.file(output).c_str()), 0);
            testutil::RunLimits limits;
            limits.seconds = 60;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
            limits.addressSpace = 1L << 30;  // a preview that reads on fails soon, not the machine
#endif
            const testutil::RunResult r = testutil::run(testutil::animconvPath(), {"walk", "preview"}, dir.path(), "", limits);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            struct stat st;
            ASSERT_EQ(lstat(dir.file(output).c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced";
            expectOutputs(dir, normal);
        }
}

// Another run that writes the same names while this one makes its preview:
// exactly at that moment (the preview opening the data it plays), another
// data file takes the name; and runs started in pairs at moments from a
// fixed seed. Every run ends well, every file is whole and right.
TEST(Preview, TwoRunsAtOnce) {
    const Files normal = normalOutputs(16, true);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    {
        testutil::TempDir dir, side;
        putFrames(dir, 16);
        putFrames(side, 3, "othr");
        ASSERT_EQ(run(side, {"othr"}).exitCode, 0);
        // The first opening of walk.SAD... creates the data, the second
        // reads it for the preview.
        const Outcome o = runWithShim(dir, {"walk", "preview"},
                                      {{"SHIM_REPLACE", "2:walk.SAD:" + side.file("othr.SAD") + ":walk.SAD"}});
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_FALSE(testutil::fileExists(side.file("othr.SAD"))) << "the other data took the name";
        expectOutputs(dir, normal);
    }
#endif
    testutil::TempDir dir, logs;
    putFrames(dir, 16);
    conv::Random random(26);
    for (int pair = 0; pair < 12; ++pair) {
        const pid_t first = start({"walk", "preview"}, dir.path(), {}, false, "/dev/null", logs.file("err1"));
        usleep(static_cast<useconds_t>(random.below(6000)));
        const pid_t second = start({"walk", "preview"}, dir.path(), {}, false, "/dev/null", logs.file("err2"));
        EXPECT_EQ(waitFor(first), 0) << testutil::readFile(logs.file("err1"));
        EXPECT_EQ(waitFor(second), 0) << testutil::readFile(logs.file("err2"));
        expectOutputs(dir, normal);
    }
}

// A reader of standard output that has gone: the run does all its work,
// then says "write error" with the system's reason and exits with 1.
TEST(StandardOutput, ClosedPipeIsAWriteError) {
    const Files normal = normalOutputs(16, false);
    for (const char* preview : {"", "preview"}) {
        testutil::TempDir dir, logs;
        putFrames(dir, 16);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);  // nobody reads
        std::vector<std::string> args = {"walk"};
        if (*preview) args.push_back(preview);
        const pid_t pid = start(args, dir.path(), {}, false, "", logs.file("err"), ends[1]);
        close(ends[1]);
        EXPECT_EQ(waitFor(pid), 1) << "not killed by SIGPIPE";
        EXPECT_EQ(testutil::readFile(logs.file("err")), std::string("animconv: write error: ") + std::strerror(EPIPE) + "\n");
        Files expected = normal;
        if (*preview) expected = normalOutputs(16, true);
        expectOutputs(dir, expected);
    }
}

// A full disk under one output or both: the run reports it as it always
// has, and then leaves neither file, nor the earlier ones, nor a temporary
// file.
TEST(FullDisk, LeavesNoFileThatLooksFinished) {
    SKIP_WITHOUT_SHIM();
    testutil::TempDir plain;
    putFrames(plain, 3);
    const std::string console = run(plain, {"walk"}).out;
    for (const std::string full : {"walk.SAF", "walk.SAD", "walk.SAF,walk.SAD"}) {
        SCOPED_TRACE(full);
        testutil::TempDir dir;
        putFrames(dir, 3);
        testutil::writeFile(dir.file("walk.SAF"), "an earlier table");
        testutil::writeFile(dir.file("walk.SAD"), "earlier data");
        const Outcome o = runWithShim(dir, {"walk"}, {{"SHIM_FULL", full}});
        EXPECT_EQ(o.exitCode, 1);
        std::string messages;
        for (const char* name : {"walk.SAF", "walk.SAD"})
            if (full.find(name) != std::string::npos) messages += std::string("Error: writing file ") + name + "\n";
        EXPECT_EQ(o.out, console + messages);
        EXPECT_EQ(names(folderFiles(dir.path())), (std::set<std::string>{"walk0001.pcx", "walk0002.pcx", "walk0003.pcx"}));
    }
}

// The preview's own file that cannot be created: its message and status 1,
// the table and data in place. A folder path so long that no file name of
// a run fits in it fails at the table and data already.
TEST(Preview, TemporaryFileThatCannotBeCreated) {
    const Files normal = normalOutputs(3, false);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    {
        testutil::TempDir dir;
        putFrames(dir, 3);
        const Outcome o = runWithShim(dir, {"walk", "preview"}, {{"SHIM_FAIL_CREATE", "walk.gif"}});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.err, "animconv: walk.gif: not written: cannot be created: " + std::string(std::strerror(ENAMETOOLONG)) + "\n");
        EXPECT_FALSE(testutil::fileExists(dir.file("walk.gif")));
        expectOutputs(dir, normal);
    }
#endif
    testutil::TempDir dir;
    // Folders inside one another, their names relative to the run's folder
    // 4085 bytes long: w0001.pcx fits behind them (4095 bytes), no
    // temporary name (w.SAF.tmpPID) does. Each is made from the one before,
    // by its descriptor, since no single path reaches it.
    std::string relative;
    int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    const std::size_t length = 4095 - std::strlen("/w0001.pcx");
    while (relative.size() < length) {
        const std::size_t room = length - relative.size() - (relative.empty() ? 0 : 1);
        const std::string part(std::min<std::size_t>(room, 200), 'd');
        ASSERT_EQ(mkdirat(folder, part.c_str(), 0755), 0) << std::strerror(errno);
        const int inner = openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        ASSERT_GE(inner, 0);
        folder = inner;
        relative += (relative.empty() ? "" : "/") + part;
    }
    const std::string prefix = relative + "/w";
    const std::string frame = testutil::readFile(testutil::repoDir() + "/examples/anim/walk0001.pcx");
    const int frameFile = openat(folder, "w0001.pcx", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    close(folder);
    ASSERT_GE(frameFile, 0);
    ASSERT_EQ(write(frameFile, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    close(frameFile);
    const Outcome o = run(dir, {prefix, "preview"});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.out.find("Error: opening file " + prefix + ".SAF\nError: opening file " + prefix + ".SAD\n"), std::string::npos) << o.out;
    const std::string tooLong = std::strerror(ENAMETOOLONG);
    EXPECT_EQ(o.err, "animconv: " + prefix + ".SAF: cannot be created: " + tooLong + "\nanimconv: " + prefix +
                         ".SAD: cannot be created: " + tooLong + "\nanimconv: " + prefix +
                         ".gif: not written: the frame table and data were not written\n");
}

// SIGTERM, SIGINT and SIGHUP at moments from a fixed seed, over the whole
// run with its preview: the process ends by the signal (or has finished),
// no temporary file is left, and a table stands only beside the data it
// was made for, each whole.
TEST(Signals, LeaveNoTemporaryFileAndNoTableWithoutItsData) {
    const Files normal = normalOutputs(48, true);
    // How long a run takes here, so that the kills fall inside it.
    testutil::TempDir timing;
    putFrames(timing, 48);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(run(timing, {"walk", "preview"}).exitCode, 0);
    const long micros = std::max<long>(
        1000, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count());
    conv::Random random(2026);
    testutil::TempDir logs;
    int killed = 0;
    for (int attempt = 0; attempt < 36; ++attempt) {
        const int signal = attempt % 3 == 0 ? SIGTERM : attempt % 3 == 1 ? SIGINT : SIGHUP;
        testutil::TempDir dir;
        putFrames(dir, 48);
        const pid_t pid = start({"walk", "preview"}, dir.path(), {}, false, "/dev/null", logs.file("err"));
        usleep(static_cast<useconds_t>(random.below(static_cast<std::uint32_t>(micros * 3 / 2))));
        kill(pid, signal);
        const int status = waitFor(pid);
        SCOPED_TRACE("attempt " + std::to_string(attempt) + ", status " + std::to_string(status));
        EXPECT_TRUE(status == 128 + signal || status == 0) << testutil::readFile(logs.file("err"));
        if (status == 128 + signal) ++killed;
        EXPECT_EQ(temporaryFiles(dir.path()), "");
        const bool table = testutil::fileExists(dir.file("walk.SAF"));
        if (table || status == 0) expectOutputs(dir, {{"walk.SAF", normal.at("walk.SAF")}, {"walk.SAD", normal.at("walk.SAD")}});
        if (testutil::fileExists(dir.file("walk.gif"))) expectOutputs(dir, {{"walk.gif", normal.at("walk.gif")}});
    }
    EXPECT_GT(killed, 0) << "no signal came during a run";
}

}  // namespace
