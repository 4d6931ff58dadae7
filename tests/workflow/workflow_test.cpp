// The "sym" and "deps" options: a symbol file that emulators load beside the
// ROM, and a make rule listing every file the assembly read.
#include <gtest/gtest.h>

#include "testutil.h"

using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

namespace {

const std::string& banner = testutil::quelmBanner;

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
    // The folder has to exist before the include is written into it. The space in the binary's
    // name is deliberate, as it makes the dependency tests cover escaping.
    testutil::makeDirs(dir.file("lib"));
    writeFile(dir.file("lib/util.inc"), "Helper: rts\n");
    writeFile(dir.file("tiles data.bin"), std::string(3, '\x11'));
}

TEST(SymbolFile, LabelsAsBankOffsetThenDefinitionsInNameOrder) {
    TempDir dir;
    writeTwoBankProgram(dir);
    auto r = run(testutil::quelmPath(), {"game.asm", "sym"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, banner + "Pass 1\nPass 2\n");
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

// The only public name is minus, so the labels file shrinks to that one line while the symbol file
// still has the non-public reset. The capitals in "SYM" check that the case of an option does not
// matter.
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
    // Each file read besides the main source also gets a rule with no prerequisites and no
    // commands. The space is escaped with a backslash, since make would otherwise see two file
    // names.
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
    // The "object" option changes the output's extension, and the target of the rule has to follow
    // it: game.obj here, where the test above has twice.smc.
    EXPECT_EQ(readFile(dir.file("game.d")),
              "game.obj: game.asm lib/util.inc tiles\\ data.bin\n\nlib/util.inc:\n\ntiles\\ data.bin:\n");
    // The Makefile gives only the recipe; make adds the prerequisites from the included game.d to
    // the same target. In the recipe $^ expands to all of them with the escapes gone, hence the
    // plain space expected below.
    writeFile(dir.file("Makefile"),
              "game.obj:\n\techo assemble $^\n"
              "include game.d\n");
    // Up to date: nothing to do. After touching the binary: the rule fires with
    // every prerequisite. After removing the include: no error from make.
    auto upToDate = run("make", {"-n", "game.obj"}, dir.path());
    EXPECT_EQ(upToDate.exitCode, 0) << upToDate.err;
    EXPECT_EQ(upToDate.out.find("echo assemble"), std::string::npos) << upToDate.out;

    // A whole hour ahead makes the file newer than the object even where file times are coarse.
    // With -n make only prints the recipe, so game.obj is never rebuilt between these steps.
    run("touch", {"-d", "+1 hour", "tiles data.bin"}, dir.path());
    auto stale = run("make", {"-n", "game.obj"}, dir.path());
    EXPECT_EQ(stale.exitCode, 0) << stale.err;
    EXPECT_NE(stale.out.find("echo assemble game.asm lib/util.inc tiles data.bin"), std::string::npos)
        << stale.out;

    // The empty rule for lib/util.inc is what lets make go on: a missing prerequisite without any
    // rule stops it with an error.
    std::remove(dir.file("lib/util.inc").c_str());
    auto removed = run("make", {"-n", "game.obj"}, dir.path());
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
}

TEST(DependencyFile, NotWrittenAfterFailedPassOneButSymbolFileIs) {
    TempDir dir;
    writeFile(dir.file("bad.asm"), " org $8000\nstart: nop\n lda #1 x\n");
    auto r = run(testutil::quelmPath(), {"bad.asm", "DEPS", "sym"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, banner + "Pass 1\n[line 3] Error: expected comment or newline\n");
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
    EXPECT_EQ(r.out, banner +
                         "Pass 1\nWarning: unable to open dependency file\nPass 2\n"
                         "Warning: unable to open symbol file\n");
    EXPECT_EQ(readFile(dir.file("game.smc")).size(), 512u + 32768u);
}

TEST(WorkflowFiles, OtherWordsStillWarn) {
    TempDir dir;
    writeFile(dir.file("game.asm"), " org $8000\n");
    auto r = run(testutil::quelmPath(), {"game.asm", "syms", "dep", "SyM"}, dir.path());
    EXPECT_EQ(r.out, banner +
                         "Warning: unrecognised option\nWarning: unrecognised option\nPass 1\nPass 2\n");
    EXPECT_EQ(readFile(dir.file("game.sym")), "[labels]\n[definitions]\n");
}

}  // namespace

namespace {

// The make rule of the README, as it stands there, with quelm's path put in:
// make builds the sfc file, rebuilds it when an include changes, and after a
// failed build neither target is left.
TEST(MakeRule, TheReadmeRuleBuildsAndRebuildsTheSfcFile) {
    ASSERT_TRUE(testutil::haveProgram("make")) << "GNU make is needed (Debian package make)";
    std::string readme = readFile(testutil::repoDir() + "/README.md");
    size_t start = readme.find("    .DELETE_ON_ERROR:\n");
    ASSERT_NE(start, std::string::npos);
    size_t end = readme.find("\n\n", readme.find("-include", start));
    std::string rule;
    for (size_t at = start; at < end;) {
        size_t next = readme.find('\n', at);
        std::string line = readme.substr(at, next - at);
        rule += (line.size() >= 4 ? line.substr(4) : line) + "\n";
        at = next + 1;
    }
    size_t word = rule.find("\tquelm ");
    ASSERT_NE(word, std::string::npos) << rule;
    rule.replace(word + 1, 5, testutil::quelmPath());

    TempDir dir;
    writeFile(dir.file("Makefile"), rule);
    writeFile(dir.file("game.asm"), "        org $808000\n        include \"lib/hw.inc\"\n        incbin \"font.bin\"\n");
    testutil::makeDirs(dir.file("lib"));
    writeFile(dir.file("lib/hw.inc"), "start:  nop\n");
    writeFile(dir.file("font.bin"), "\x01\x02");
    auto built = run("make", {"game.sfc"}, dir.path());
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    EXPECT_EQ(readFile(dir.file("game.sfc")).substr(0, 3), "\xEA\x01\x02");
    EXPECT_TRUE(testutil::fileExists(dir.file("game.d")));
    EXPECT_NE(readFile(dir.file("game.dbg")).find("name=\"lib/hw.inc\""), std::string::npos);

    auto again = run("make", {"game.sfc"}, dir.path());
    EXPECT_EQ(again.out.find("Pass 1"), std::string::npos) << again.out;

    writeFile(dir.file("lib/hw.inc"), "start:  rts\n");
    run("touch", {"-d", "+1 hour", "lib/hw.inc"}, dir.path());
    auto rebuilt = run("make", {"game.sfc"}, dir.path());
    EXPECT_EQ(rebuilt.exitCode, 0) << rebuilt.out << rebuilt.err;
    EXPECT_EQ(readFile(dir.file("game.sfc")).substr(0, 3), "\x60\x01\x02");

    writeFile(dir.file("lib/hw.inc"), "start:  lda (1\n");
    run("touch", {"-d", "+2 hours", "lib/hw.inc"}, dir.path());
    auto failed = run("make", {"game.sfc"}, dir.path());
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_NE(failed.out.find("[lib/hw.inc line 1] Error: bad operand"), std::string::npos) << failed.out;
    // The rule asks for the explained messages: a make user sees them.
    EXPECT_NE(failed.err.find("lib/hw.inc:1:15: error: bad operand"), std::string::npos) << failed.err;
    EXPECT_FALSE(testutil::fileExists(dir.file("game.sfc")));
    EXPECT_FALSE(testutil::fileExists(dir.file("game.smc")));
    EXPECT_FALSE(testutil::fileExists(dir.file("game.dbg")));
}

}  // namespace
