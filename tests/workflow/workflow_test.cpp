// The "sym" and "deps" options: a symbol file that emulators load beside the
// ROM, and a make rule listing every file the assembly read.
#include <gtest/gtest.h>

#include "testutil.h"

using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

namespace {

const char* const banner = "\nQUELM Super Nintendo 65816 Assembler Version 1\n";

// Labels in banks $80 and $81, equ names (one negative), an include and an incbin.
void writeTwoBankProgram(const TempDir& dir) {
    writeFile(dir.file("game.asm"),
              "screen equ $2100\n"
              "public minus equ -2\n"
              "        org $808000\n"
              "reset:  lda #$8f\n"
              "        sta screen\n"
              "        jmp.l far\n"
              "        include \"lib/util.inc\"\n"
              "        pad\n"
              "far:    bra far\n"
              "gfx:    incbin \"tiles data.bin\"\n");
    testutil::makeDirs(dir.file("lib"));
    writeFile(dir.file("lib/util.inc"), "Helper: rts\n");
    writeFile(dir.file("tiles data.bin"), std::string(3, '\x11'));
}

TEST(SymbolFile, LabelsAsBankOffsetThenDefinitionsInNameOrder) {
    TempDir dir;
    writeTwoBankProgram(dir);
    auto r = run(testutil::quelmPath(), {"game.asm", "sym"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, std::string(banner) + "Pass 1\nPass 2\n");
    // far is at $818000 after the pad; Helper follows jmp.l (4 bytes) and
    // sta (3) and lda (2) from $808000; gfx behind bra.
    EXPECT_EQ(readFile(dir.file("game.sym")),
              "[labels]\n"
              "80:8009 Helper\n"
              "81:8000 far\n"
              "81:8002 gfx\n"
              "80:8000 reset\n"
              "[definitions]\n"
              "fffffffe minus\n"
              "00002100 screen\n");
}

TEST(SymbolFile, PubsDoesNotNarrowIt) {
    TempDir dir;
    writeTwoBankProgram(dir);
    auto r = run(testutil::quelmPath(), {"game.asm", "pubs", "SYM"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(dir.file("game.lab")), "minus equ $fffffffe\n");
    EXPECT_NE(readFile(dir.file("game.sym")).find("80:8000 reset\n"), std::string::npos);
}

TEST(DependencyFile, RuleListsSourceIncludesAndIncbinsOnce) {
    TempDir dir;
    writeTwoBankProgram(dir);
    // The same include a second time is listed once (its label is a duplicate,
    // so use a fresh source that includes a label-free file twice).
    writeFile(dir.file("twice.asm"),
              " org $8000\n include \"lib/none.inc\"\n include \"lib/none.inc\"\n incbin \"tiles data.bin\"\n");
    writeFile(dir.file("lib/none.inc"), " nop\n");
    auto r = run(testutil::quelmPath(), {"twice.asm", "Deps"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(dir.file("twice.d")),
              "twice.smc: twice.asm lib/none.inc tiles\\ data.bin\n"
              "\n"
              "lib/none.inc:\n"
              "\n"
              "tiles\\ data.bin:\n");
}

TEST(DependencyFile, GnuMakeReadsTheRule) {
    ASSERT_TRUE(testutil::haveProgram("make")) << "GNU make is needed (Debian package make)";
    TempDir dir;
    writeTwoBankProgram(dir);
    auto r = run(testutil::quelmPath(), {"game.asm", "deps", "object"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(readFile(dir.file("game.d")),
              "game.obj: game.asm lib/util.inc tiles\\ data.bin\n\nlib/util.inc:\n\ntiles\\ data.bin:\n");
    writeFile(dir.file("Makefile"),
              "game.obj:\n\techo assemble $^\n"
              "include game.d\n");
    // Up to date: nothing to do. After touching the binary: the rule fires with
    // every prerequisite. After removing the include: no error from make.
    auto upToDate = run("make", {"-n", "game.obj"}, dir.path());
    EXPECT_EQ(upToDate.exitCode, 0) << upToDate.err;
    EXPECT_EQ(upToDate.out.find("echo assemble"), std::string::npos) << upToDate.out;

    run("touch", {"-d", "+1 hour", "tiles data.bin"}, dir.path());
    auto stale = run("make", {"-n", "game.obj"}, dir.path());
    EXPECT_EQ(stale.exitCode, 0) << stale.err;
    EXPECT_NE(stale.out.find("echo assemble game.asm lib/util.inc tiles data.bin"), std::string::npos)
        << stale.out;

    std::remove(dir.file("lib/util.inc").c_str());
    auto removed = run("make", {"-n", "game.obj"}, dir.path());
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
}

TEST(DependencyFile, NotWrittenAfterFailedPassOneButSymbolFileIs) {
    TempDir dir;
    writeFile(dir.file("bad.asm"), " org $8000\nstart: nop\n lda #1 x\n");
    auto r = run(testutil::quelmPath(), {"bad.asm", "DEPS", "sym"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, std::string(banner) + "Pass 1\n[line 3] Error: expected comment or newline\n");
    EXPECT_FALSE(testutil::fileExists(dir.file("bad.d")));
    EXPECT_EQ(readFile(dir.file("bad.sym")), "[labels]\n00:8000 start\n[definitions]\n");
}

TEST(WorkflowFiles, UncreatableFilesGiveWarningsOnly) {
    TempDir dir;
    writeFile(dir.file("game.asm"), " org $8000\n nop\n");
    testutil::makeDirs(dir.file("game.sym"));  // a folder stands where the files would go
    testutil::makeDirs(dir.file("game.d"));
    auto r = run(testutil::quelmPath(), {"game.asm", "sym", "deps"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(banner) +
                         "Pass 1\nWarning: unable to open dependency file\nPass 2\n"
                         "Warning: unable to open symbol file\n");
    EXPECT_EQ(readFile(dir.file("game.smc")).size(), 512u + 32768u);
}

TEST(WorkflowFiles, OtherWordsStillWarn) {
    TempDir dir;
    writeFile(dir.file("game.asm"), " org $8000\n");
    auto r = run(testutil::quelmPath(), {"game.asm", "syms", "dep", "SyM"}, dir.path());
    EXPECT_EQ(r.out, std::string(banner) +
                         "Warning: unrecognised option\nWarning: unrecognised option\nPass 1\nPass 2\n");
    EXPECT_EQ(readFile(dir.file("game.sym")), "[labels]\n[definitions]\n");
}

}  // namespace
