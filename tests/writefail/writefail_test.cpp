// Writes that fail are never reported as success: each output file of both
// programs in turn is on a full disk (a link to /dev/full, which takes no
// byte, a file size limit, or the converter's test library).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testutil.h"

namespace {

using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

const std::string& banner = testutil::quelmBanner;
const std::string passes = "Pass 1\nPass 2\n";

void linkToFull(const TempDir& dir, const std::string& name) {
    ASSERT_EQ(symlink("/dev/full", dir.file(name).c_str()), 0) << name;
}

// A small program: 3 bytes of code and a label.
const std::string smallSource =
    "        org $808000\n"
    "start:  lda #1\n"
    "        rts\n";

// The same with its label public.
const std::string publicSource =
    "        org $808000\n"
    "public start:  lda #1\n"
    "        rts\n";

// A program whose image (4 banks) is larger than any output buffer, so
// that writes fail while pass 2 runs, not only when the file is closed.
const std::string largeSource =
    "        org $808000\n"
    "start:  nop\n"
    "        pad $838000\n"
    "last:   dc.b 1, 2, 3\n";

TEST(WriteFailure, ObjectFileOnFullDisk) {
    for (const std::string& source : {smallSource, largeSource}) {
        TempDir dir;
        writeFile(dir.file("game.asm"), source);
        linkToFull(dir, "game.smc");
        testutil::RunResult r = run(testutil::quelmPath(), {"game.asm"}, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, banner + passes + "Error: cannot write object file\n");
    }
}

TEST(WriteFailure, PlainObjectFileOnFullDisk) {
    TempDir dir;
    writeFile(dir.file("game.asm"), largeSource);
    linkToFull(dir, "game.obj");
    testutil::RunResult r = run(testutil::quelmPath(), {"game.asm", "object"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, banner + passes + "Error: cannot write object file\n");
}

// A listing or labels file that cannot be written is a warning: the image
// is complete and the exit status stays 0.
TEST(WriteFailure, ListingFileOnFullDisk) {
    TempDir dir;
    writeFile(dir.file("game.asm"), smallSource);
    linkToFull(dir, "game.lis");
    testutil::RunResult r = run(testutil::quelmPath(), {"game.asm", "object", "list"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, banner + passes + "Warning: unable to write listing file\n");
    EXPECT_EQ(readFile(dir.file("game.obj")), "\xA9\x01\x60");
}

TEST(WriteFailure, LabelsFileOnFullDisk) {
    for (const char* option : {"labels", "pubs"}) {
        TempDir dir;
        writeFile(dir.file("game.asm"), publicSource);
        linkToFull(dir, "game.lab");
        testutil::RunResult r = run(testutil::quelmPath(), {"game.asm", "object", option}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << option;
        EXPECT_EQ(r.out, banner + passes + "Warning: unable to write labels file\n") << option;
        EXPECT_EQ(readFile(dir.file("game.obj")), "\xA9\x01\x60") << option;
    }
}

// With "pubs" and no public symbol the labels file is empty: nothing is
// lost, so nothing is reported.
TEST(WriteFailure, EmptyLabelsFileOnFullDisk) {
    TempDir dir;
    writeFile(dir.file("game.asm"), smallSource);
    linkToFull(dir, "game.lab");
    testutil::RunResult r = run(testutil::quelmPath(), {"game.asm", "object", "pubs"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, banner + passes);
}

// The labels file is written after errors too, and its failure is still told.
TEST(WriteFailure, LabelsFileOnFullDiskAfterErrors) {
    TempDir dir;
    writeFile(dir.file("game.asm"), smallSource + "        lda ($10\n");
    linkToFull(dir, "game.lab");
    testutil::RunResult r = run(testutil::quelmPath(), {"game.asm", "labels"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, banner + "Pass 1\n[line 4] Error: bad operand\nWarning: unable to write labels file\n");
}

TEST(WriteFailure, SymbolAndDependencyFilesOnFullDisk) {
    TempDir dir;
    writeFile(dir.file("game.asm"), smallSource);
    linkToFull(dir, "game.sym");
    linkToFull(dir, "game.d");
    testutil::RunResult r = run(testutil::quelmPath(), {"game.asm", "object", "sym", "deps"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, banner + "Pass 1\nWarning: unable to write dependency file\nPass 2\n"
                              "Warning: unable to write symbol file\n");
}

// The sfc file is the ROM that emulators load: a write that fails is an
// error, and the incomplete file is removed. It is written under a name of
// its own and renamed into place, so a link of its name to /dev/full is
// replaced like any earlier file; a full disk is a file size limit here
// (with SIGXFSZ ignored, writes beyond it fail), under which the object file
// (of the object build: the image build's .smc is larger than its image)
// still fits.
TEST(WriteFailure, SfcFileOnFullDisk) {
    for (const std::string& source : {smallSource, largeSource}) {
        TempDir dir;
        writeFile(dir.file("game.asm"), source);
        testutil::RunLimits limits;
        limits.fileSize = source == smallSource ? 0x4000 : 0x1A000;
        testutil::RunResult r = run(testutil::quelmPath(), {"game.asm", "sfc", "object"}, dir.path(), "", limits);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, banner + passes + "Error: cannot write sfc file\n");
        struct stat st;
        EXPECT_NE(lstat(dir.file("game.sfc").c_str(), &st), 0);
    }
    for (const char* build : {"image", "object"}) {
        TempDir dir;
        writeFile(dir.file("game.asm"), largeSource);
        linkToFull(dir, "game.sfc");
        std::vector<std::string> args = {"game.asm", "sfc"};
        if (std::string(build) == "object") args.push_back("object");
        testutil::RunResult r = run(testutil::quelmPath(), args, dir.path());
        EXPECT_EQ(r.exitCode, 0) << build;
        EXPECT_EQ(r.out, banner + passes) << build;
        struct stat st;
        ASSERT_EQ(lstat(dir.file("game.sfc").c_str(), &st), 0) << build;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << build << ": the link is replaced by the whole image";
        EXPECT_EQ(st.st_size, 4 * 0x8000) << build;
    }
}

TEST(WriteFailure, EveryAssemblerOutputOnFullDisk) {
    TempDir dir;
    writeFile(dir.file("game.asm"), largeSource);
    linkToFull(dir, "game.smc");
    linkToFull(dir, "game.lis");
    linkToFull(dir, "game.lab");
    testutil::RunResult r = run(testutil::quelmPath(), {"game.asm", "list", "labels"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, banner + passes +
                         "Error: cannot write object file\n"
                         "Warning: unable to write listing file\n"
                         "Warning: unable to write labels file\n");
}

// The converter: the example animation with one or both of its outputs on
// a full disk. Its files are written under names of their own and renamed
// into place, so a link to /dev/full in an output's place is replaced, not
// written through: the full disk is the test library's (converter_shim),
// which sends the writes of a file it names to /dev/full. The console is
// that of a normal run plus the messages, the exit status is 1, and no file
// of the run, nor an earlier one of those names, is left.
class ConverterWriteFailure : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the test library cannot be loaded beside a sanitizer";
#endif
        ASSERT_GE(testutil::exampleFramePaths().size(), 3u) << "example frames missing";
        testutil::copyExampleFrames(dir.path(), 3);
        // Its files stay as the earlier ones, which a failed run removes.
        testutil::RunResult normal = run(testutil::animconvPath(), {"walk"}, dir.path());
        ASSERT_EQ(normal.exitCode, 0);
        normalConsole = normal.out;
    }

    // animconv in dir with the writes of the files named (their names
    // start so) going to /dev/full.
    testutil::RunResult runOnFullDisk(const std::vector<std::string>& args, const std::string& fullFiles) {
        setenv("SHIM_FULL", fullFiles.c_str(), 1);
        setenv("LD_PRELOAD", CONVERTER_SHIM_PATH, 1);
        testutil::RunResult r = run(testutil::animconvPath(), args, dir.path());
        unsetenv("LD_PRELOAD");
        unsetenv("SHIM_FULL");
        return r;
    }

    // Only the frames are left (in folder, below dir).
    void expectOnlyFrames(const std::string& folder = "") {
        for (const char* name : {"walk.SAF", "walk.SAD", "none.SAF", "none.SAD"}) {
            struct stat st;
            EXPECT_NE(lstat(dir.file(folder + name).c_str(), &st), 0) << folder + name;
        }
    }

    TempDir dir;
    std::string normalConsole;
};

// Each output file, and both, on a full disk: the error lines behind the
// console of a run that wrote them, and neither file left.
TEST_F(ConverterWriteFailure, OutputsOnFullDisk) {
    const struct {
        const char* name;
        const char* argument;
        const char* fullFiles;
        const char* errors;
    } cases[] = {
        {"frame table", "walk", "walk.SAF", "Error: writing file walk.SAF\n"},
        {"frame data", "walk", "walk.SAD", "Error: writing file walk.SAD\n"},
        {"both", "walk.pcx", "walk.SAF,walk.SAD", "Error: writing file walk.SAF\nError: writing file walk.SAD\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The files of a run that wrote them are there before each case.
        ASSERT_EQ(run(testutil::animconvPath(), {"walk"}, dir.path()).exitCode, 0);
        testutil::RunResult r = runOnFullDisk({c.argument}, c.fullFiles);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, normalConsole + c.errors);
        expectOnlyFrames();
    }
}

// Even with no frame at all the frame table's end marker must be written.
TEST_F(ConverterWriteFailure, EmptyRunWithFrameTableOnFullDisk) {
    unlink(dir.file("walk.SAF").c_str());
    unlink(dir.file("walk.SAD").c_str());
    testutil::RunResult r = runOnFullDisk({"none"}, "none.SAF");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "0 animation bytes\n0 compressed bytes\nError: writing file none.SAF\n");
    expectOnlyFrames();
}

TEST_F(ConverterWriteFailure, NameWithFolderOnFullDisk) {
    testutil::makeDirs(dir.file("out"));
    testutil::copyExampleFrames(dir.file("out"), 3);
    testutil::RunResult r = runOnFullDisk({"out/walking"}, "walk.SAD");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("out/walk0003.pcx : ("), std::string::npos);
    const std::string message = "\nError: writing file out/walk.SAD\n";
    ASSERT_GE(r.out.size(), message.size());
    EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
    expectOnlyFrames("out/");
}

}  // namespace
