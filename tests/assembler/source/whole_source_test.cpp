// Whole sources: where errors are reported (main file, included files, the
// include line itself), when a pass stops, the rules of org and equ, nested
// include files and binary inclusion.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "asmtest.h"

namespace {

using asmtest::failedPass1;
using asmtest::failedPass2;
using asmtest::report;
using asmtest::reportStop;
using asmtest::Workspace;

using Files = std::vector<std::pair<std::string, std::string>>;

// One source tree and what a run over it must give. The files list needs at least one entry, since
// runSources passes the first name to quelm. The expected exit status has no field; it follows
// from the console text.
struct SourceCase {
    const char* what;
    Files files;          // the first is the main source, m.asm
    std::string console;  // everything after the banner
    // Compared after failing runs too, as labels can be defined beside errors. Lines are sorted by
    // name, not address: main at $8002 comes before one at $8000.
    std::string labels;   // the labels file ("labels" option)
};

void runSources(const std::vector<SourceCase>& cases) {
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row, so that a case about a missing file cannot find one that an
        // earlier row wrote.
        Workspace ws;
        for (const auto& f : c.files) ws.put(f.first, f.second);
        // Runs the assembler a second time with explain added, so each row also checks that
        // explain changes neither the console text nor the files.
        testutil::RunResult r = ws.quelm({c.files[0].first, "object", "labels"});
        EXPECT_EQ(r.out, asmtest::kBanner + c.console);
        // One report after the headings is enough to expect exit status 1. The literal must stay
        // equal to kClean below, or the clean rows would be expected to fail.
        bool clean = c.console == "Pass 1\nPass 2\n";
        EXPECT_EQ(r.exitCode, clean ? 0 : 1);
        EXPECT_EQ(ws.read("m.lab"), c.labels);
    }
}

const std::string kClean = "Pass 1\nPass 2\n";
// Errors in pass 1 keep pass 2 from starting, so its heading is absent. The banner is left out,
// unlike in asmtest::failedPass1, because runSources adds it.
std::string p1(const std::string& reports) { return "Pass 1\n" + reports; }
std::string p2(const std::string& reports) { return "Pass 1\nPass 2\n" + reports; }

TEST(Sources, ReportsNameTheFileAndLine) {
    runSources({
        {"main file, line 12",
         {{"m.asm", "\torg $8000\n" + std::string(10, '\n') + "\tlda (1\n"}},
         p1(report(12, 1)), ""},
        {"included file, line 3",
         {{"m.asm", "\torg $8000\n\tinclude \"defs.inc\"\nmain: nop\n"},
          {"defs.inc", "one: nop\ntwo: nop\none: nop\n"}},
         p1(report(3, 20, "defs.inc")), "main equ $8002\none equ $8000\ntwo equ $8001\n"},
        {"included file named with a folder",
         {{"m.asm", "\torg $8000\n\tinclude \"a/b.inc\"\n"},
          {"a/b.inc", "\n\n\n\nx: lda #1 x\n"}},
         p1(report(5, 6, "a/b.inc")), ""},  // a line that fails to parse defines nothing
        {"a folder written with a backslash, reported as written",
         {{"m.asm", "\torg $8000\n\tinclude \"a\\b.inc\"\n"}, {"a/b.inc", "\tlda.q 1\n"}},
         p1(report(1, 0, "a\\b.inc")), ""},
        {"numbering goes on after the included lines",
         {{"m.asm", "\torg $8000\n;\n;\n;\n;\n;\n\tinclude \"three.inc\"\n\tlda #1 x\n"},
          {"three.inc", "\tnop\n\tnop\n\tlda (2\n"}},
         p1(report(3, 1, "three.inc") + report(8, 6)), ""},
        {"an empty included file",
         {{"m.asm", "\torg $8000\n\tinclude \"empty.inc\"\n\tlda (2\n"}, {"empty.inc", ""}},
         p1(report(3, 1)), ""},
        {"trailing text on an include line in the main file: the file is read all the same",
         {{"m.asm", "\torg $8000\n;\n;\n;\n;\n;\n\tinclude \"inc.asm\" junk\n\tlda #1 x\n"},
          {"inc.asm", "incA: nop\n\tnop\n\tlda (1\n"}},
         p1(report(7, 6) + report(3, 1, "inc.asm") + report(8, 6)), "incA equ $8000\n"},
        {"trailing text on an include line inside an included file",
         {{"m.asm", "\torg $8000\n\tinclude \"inner.asm\"\n"},
          {"inner.asm", "\n\n\n\n\n\n\n\n\tinclude \"leaf.asm\" \"again\"\n\tnop ,\n"},
          {"leaf.asm", "leaf: nop\n\tlda #1 x\n"}},
         p1(report(9, 6, "inner.asm") + report(2, 6, "leaf.asm") + report(10, 1, "inner.asm")),
         "leaf equ $8000\n"},
        {"nested files are named as their own include lines wrote them",
         {{"m.asm", "\torg $8000\n\tinclude \"l1.inc\"\n\tlda (4\n"},
          {"l1.inc", "\tinclude \"sub/l2.inc\"\n\tnop\n\tlda (3\n"},
          {"sub/l2.inc", "\tnop\n\tlda (2\n"}},
         p1(report(2, 1, "sub/l2.inc") + report(3, 1, "l1.inc") + report(3, 1)), ""},
        {"pass 2 errors inside an included file",
         {{"m.asm", "\torg $8000\n\tinclude \"p2.inc\"\n\tlda #300\n"},
          {"p2.inc", "\tnop\n\tlda missing\n"}},
         p2(report(2, 1, "p2.inc") + report(3, 2)), ""},
        {"a serious error inside an included file stops the pass",
         {{"m.asm", "\torg $8000\n\tinclude \"s.inc\"\n\tlda (1\n"},
          {"s.inc", "\tnop\n\torg $9000\n\tlda (1\n"}},
         p1(reportStop(2, 16, "s.inc")), ""},
        {"the same file twice defines its labels twice",
         {{"m.asm", "\torg $8000\n\tinclude \"twice.inc\"\n\tinclude \"twice.inc\"\n"},
          {"twice.inc", "tw: nop\n"}},
         p1(report(1, 20, "twice.inc")), "tw equ $8000\n"},
        {"include names are relative to the working folder, not to the including file",
         {{"m.asm", "\torg $8000\n\tinclude \"sub/a.inc\"\n"}, {"sub/a.inc", "\tinclude \"b.inc\"\n"},
          {"b.inc", "top: nop\n"}, {"sub/b.inc", "beside: nop\n"}},
         kClean, "top equ $8000\n"},
        {"a missing include file",
         {{"m.asm", "\torg $8000\n\tnop\n\tinclude \"missing.inc\"\n\tlda (1\n"}},
         p1(reportStop(3, 31)), ""},
        {"a folder named by include",
         {{"m.asm", "\torg $8000\n\tinclude \"dir\"\n"}, {"dir/x", ""}},
         p1(reportStop(2, 31)), ""},
        {"a folder named by incbin",
         {{"m.asm", "\torg $8000\n\tincbin \"dir\"\n"}, {"dir/x", ""}},
         p1(reportStop(2, 31)), ""},
        {"a missing incbin file",
         {{"m.asm", "\torg $8000\n\tincbin \"none.bin\"\n"}},
         p1(reportStop(2, 31)), ""},
        {"include and incbin operands",
         {{"m.asm", "\torg $8000\n\tinclude defs.inc\n\tinclude\n\tinclude \"open\n"
                    "\tincbin x.bin\n\tincbin\n\tincbin \"open\n\tincbin \"b.bin\" ; fine\n"
                    "\tincbin \"b.bin\" more\n"},
          {"b.bin", "\x01\x02"}},
         p1(report(2, 30) + report(3, 30) + report(4, 25) + report(5, 30) + report(6, 30) +
            report(7, 25) + report(9, 6)), ""},
    });
}

// A pass ends early at the 21st error or at one serious error. After twenty reports the label last
// is still defined. When the 21st error is itself serious, its "Assembly aborted" line stands
// without the "Too many errors" line. A labelled nop before org gives code 17, not 18, so the
// label is checked before the instruction.
TEST(Sources, PassStops) {
    std::string twentyTwo, twenty;
    for (int i = 0; i < 22; ++i) twentyTwo += "\tlda (1\n";
    for (int i = 0; i < 20; ++i) twenty += "\tlda (1\n";
    std::string reports21, reports20;
    for (int i = 0; i < 21; ++i) reports21 += report(2 + i, 1);
    for (int i = 0; i < 20; ++i) reports20 += report(2 + i, 1);
    // Holds 22 lines, of which 21 are reported. $123 is 291, too large for a one-byte operand;
    // that is found in pass 2, so pass 1 gets through without an error.
    std::string overflow21;
    for (int i = 0; i < 22; ++i) overflow21 += "\tlda #$123\n";
    std::string overflowReports;
    for (int i = 0; i < 21; ++i) overflowReports += report(3 + i, 2);
    runSources({
        {"the 21st error stops the pass; the 22nd line is not read",
         {{"m.asm", "\torg $8000\n" + twentyTwo}},
         p1(reports21 + "Too many errors, assembly aborted\n"), ""},
        {"twenty errors do not stop it",
         {{"m.asm", "\torg $8000\n" + twenty + "last: nop\n"}},
         p1(reports20), "last equ $8000\n"},
        {"a serious 21st error says only that the assembly is aborted",
         {{"m.asm", "\torg $8000\n" + twenty + "\torg $9000\n"}},
         p1(reports20 + reportStop(22, 16)), ""},
        {"the same limit in pass 2",
         {{"m.asm", "\torg $8000\n\tnop\n" + overflow21}},
         p2(overflowReports + "Too many errors, assembly aborted\n"), ""},
        {"a label before org",
         {{"m.asm", "early: nop\n\torg $8000\n"}}, p1(reportStop(1, 17)), ""},
        {"an instruction before org",
         {{"m.asm", "\tnop\n\torg $8000\n"}}, p1(reportStop(1, 18)), ""},
        {"a label-only line before org",
         {{"m.asm", "; comment\nearly:\n\torg $8000\n"}}, p1(reportStop(2, 17)), ""},
        {"only comments, equ lines and blank lines: PC is never set",
         {{"m.asm", "; nothing\nvalue equ 5\n\n  \t\n"}}, kClean, "value equ $5\n"},
    });
}

// The offset within a bank must be at least $8000 and the bank at most $FF. $80000000 and
// $FFFFFFFF have bit 31 set and count as negative, code 14, while -1 and 0-$8000 give code 15.
// Names in the expression need a value by that line. The group row comes to $81 * $10000 + $8000 =
// $818000. Trailing text is reported after PC has been set, so the label after still gets $8000.
TEST(Sources, OrgAndEqu) {
    // A repeated label is reported in pass 1, but an equ whose name is taken in pass 2; the first
    // value stays either way. An equ name used above its line is a bad operand in pass 2, though
    // the labels file still lists it. In the last row d takes two bytes, so p is $8002, the
    // address before padding; i is $9000 and its three bytes put e at $9003.
    runSources({
        {"org $8000", {{"m.asm", "\torg $8000\nhere:\n"}}, kClean, "here equ $8000\n"},
        {"upper-case ORG", {{"m.asm", "\tORG $8000\nhere:\n"}}, kClean, "here equ $8000\n"},
        {"mixed-case Org, decimal", {{"m.asm", "\tOrg 32768\nhere:\n"}}, kClean, "here equ $8000\n"},
        {"binary org", {{"m.asm", "\torg %1000000000000000\nhere:\n"}}, kClean, "here equ $8000\n"},
        {"bank $C0", {{"m.asm", "\torg $C08000\nhere:\n"}}, kClean, "here equ $c08000\n"},
        {"the last address", {{"m.asm", "\torg $FFFFFF\nhere:\n"}}, kClean, "here equ $ffffff\n"},
        {"org with a comment", {{"m.asm", "\torg $8000 ; start\nhere:\n"}}, kClean, "here equ $8000\n"},
        {"offset below $8000", {{"m.asm", "\torg $7FFF\n"}}, p1(reportStop(1, 15)), ""},
        {"bank above $FF", {{"m.asm", "\torg $1008000\n"}}, p1(reportStop(1, 15)), ""},
        {"negative org", {{"m.asm", "\torg $80000000\n"}}, p1(reportStop(1, 14)), ""},
        {"$FFFFFFFF is negative", {{"m.asm", "\torg $FFFFFFFF\n"}}, p1(reportStop(1, 14)), ""},
        {"a minus sign is no constant", {{"m.asm", "\torg -1\n"}}, p1(reportStop(1, 15)), ""},
        {"no operand", {{"m.asm", "\torg\n"}}, p1(reportStop(1, 15)), ""},
        {"an equ name above it", {{"m.asm", "base equ $8000\n\torg base+$10\n"}}, kClean, "base equ $8000\n"},
        {"an equ name below it", {{"m.asm", "\torg base\nbase equ $8000\n"}}, p1(reportStop(1, 15)), ""},
        {"an equ name of no value where it stands",
         {{"m.asm", "base equ later\n\torg base\n"}}, p1(reportStop(2, 15)), ""},
        {"a group", {{"m.asm", "\torg ($80+1)*$10000+$8000\nx: nop\n"}}, kClean, "x equ $818000\n"},
        {"an expression below zero", {{"m.asm", "\torg 0-$8000\n"}}, p1(reportStop(1, 15)), ""},
        {"a second org", {{"m.asm", "\torg $8000\n\tnop\n\torg $8000\n"}}, p1(reportStop(3, 16)), ""},
        {"a labelled org", {{"m.asm", "start org $8000\n"}}, p1(reportStop(1, 19)), ""},
        {"data before org", {{"m.asm", "\tdc.b 1\n\torg $8000\n"}}, p1(reportStop(1, 18)), ""},
        {"pad before org", {{"m.asm", "\tpad\n\torg $8000\n"}}, p1(reportStop(1, 18)), ""},
        {"incbin before org", {{"m.asm", "\tincbin \"m.asm\"\n\torg $8000\n"}}, p1(reportStop(1, 18)), ""},
        {"equ before org", {{"m.asm", "five equ 5\n\torg $8000\n"}}, kClean, "five equ $5\n"},
        {"unlabelled include before org",
         {{"m.asm", "\tinclude \"e.inc\"\n\torg $8000\n"}, {"e.inc", "five equ 5\n"}}, kClean,
         "five equ $5\n"},
        {"labelled include before org",
         {{"m.asm", "lbl include \"e.inc\"\n\torg $8000\n"}, {"e.inc", ""}}, p1(reportStop(1, 17)), ""},
        {"labelled include after org",
         {{"m.asm", "\torg $8000\n\tnop\nlbl include \"e.inc\"\n"}, {"e.inc", "\tnop\nin:\n"}}, kClean,
         "in equ $8002\nlbl equ $8001\n"},
        {"trailing text after org has already set PC",
         {{"m.asm", "\torg $8000 junk\nafter: nop\n"}}, p1(report(1, 6)), "after equ $8000\n"},
        {"equ without a label", {{"m.asm", "\torg $8000\n\tequ 5\n"}}, p1(report(2, 28)), ""},
        {"equ with a bad expression", {{"m.asm", "\torg $8000\nx equ (1\n"}}, p1(report(2, 29)), ""},
        {"equ with trailing text", {{"m.asm", "\torg $8000\nx equ 1 2\n"}}, p1(report(2, 6)), ""},
        // NAME = EXPR is another spelling of NAME equ EXPR.
        {"= as equ", {{"m.asm", "size = 10\n\torg $8000\nw=size*2\npublic p =1\n\tlda.b #w\n"}}, kClean,
         "p equ $1\nsize equ $a\nw equ $14\n"},
        {"= with a label's name", {{"m.asm", "\torg $8000\nx: nop\nx = 1\n"}}, p2(report(3, 20)), "x equ $8000\n"},
        {"= without a value", {{"m.asm", "\torg $8000\nx =\n"}}, p1(report(2, 29)), ""},
        {"= with trailing text", {{"m.asm", "\torg $8000\nx = 1 2\n"}}, p1(report(2, 6)), ""},
        {"= without a name", {{"m.asm", "\torg $8000\n = 1\n"}}, p1(report(2, 10)), ""},
        {"== is no spelling of equ", {{"m.asm", "\torg $8000\nx == 1\n"}}, p1(report(2, 29)), ""},
        {"= used above its line", {{"m.asm", "\torg $8000\n\tlda #v\nv = 1\n"}}, p2(report(2, 1)), "v equ $1\n"},
        {"an equ name used after its line",
         {{"m.asm", "\torg $8000\nsize equ 10\n\tlda #size\n"}}, kClean, "size equ $a\n"},
        {"an equ name used before its line",
         {{"m.asm", "\torg $8000\n\tlda #size\nsize equ 10\n"}}, p2(report(2, 1)), "size equ $a\n"},
        {"an equ name that is already a label",
         {{"m.asm", "\torg $8000\nx: nop\nx equ 1\ny equ 2\n"}}, p2(report(3, 20)), "x equ $8000\ny equ $2\n"},
        {"an equ name defined twice keeps its first value",
         {{"m.asm", "\torg $8000\ny equ 1\ny equ 2\n\tlda #y\n"}}, p2(report(3, 20)), "y equ $1\n"},
        {"a label stays defined when its instruction fails",
         {{"m.asm", "\torg $8000\nx: brk\ny: nop\n"}}, p1(report(2, 7)), "x equ $8000\ny equ $8000\n"},
        {"org in an included file",
         {{"m.asm", "\tinclude \"o.inc\"\nhere: nop\n"}, {"o.inc", "\torg $8000\n"}}, kClean,
         "here equ $8000\n"},
        {"a second org in an included file",
         {{"m.asm", "\torg $8000\n\tinclude \"o.inc\"\n"}, {"o.inc", "\n\torg $8000\n"}},
         p1(reportStop(2, 16, "o.inc")), ""},
        {"a label defined twice keeps its first value",
         {{"m.asm", "\torg $8000\nz: nop\nz: nop\n"}}, p1(report(3, 20)), "z equ $8000\n"},
        {"a public equ name", {{"m.asm", "public speed equ $20\n"}}, kClean, "speed equ $20\n"},
        {"labels of data, pad and incbin lines are the address of their first byte",
         {{"m.asm", "\torg $8000\nd dc.b 1, 2\np pad $9000\ni incbin \"b.bin\"\ne:\n"},
          {"b.bin", "xyz"}},
         kClean, "d equ $8000\ne equ $9003\ni equ $9000\np equ $8002\n"},
    });
}

TEST(Sources, IncludeDepth) {
    // m.asm includes i1.inc, which includes i2.inc, ... down to i8.inc.
    for (bool ninth : {false, true}) {
        SCOPED_TRACE(ninth ? "a ninth level" : "eight levels");
        Workspace ws;
        ws.put("m.asm", "\torg $8000\n\tinclude \"i1.inc\"\nend: nop\n");
        for (int i = 1; i <= 8; ++i) {
            std::string next = i < 8 ? "\tinclude \"i" + std::to_string(i + 1) + ".inc\"\n"
                                     : ninth ? "\tinclude \"i9.inc\"\n" : "";
            ws.put("i" + std::to_string(i) + ".inc",
                   "level" + std::to_string(i) + ": nop\n" + next + "after" + std::to_string(i) + ":\n");
        }
        // Written in both rounds, so that the ninth include cannot fail with code 31, file not
        // found, instead of code 32 for the depth.
        ws.put("i9.inc", "level9: nop\n");
        testutil::RunResult r = ws.quelm({"m.asm", "object", "labels"});
        if (!ninth) {
            EXPECT_EQ(r.out, asmtest::cleanRun());
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(ws.read("m.obj"), std::string(9, '\xea'));
            std::string labels;
            for (int i = 1; i <= 8; ++i) {
                char line[64];
                // The after labels are met on the way back out, behind the eight nops, and take no
                // space, so they share $8008 with end.
                std::snprintf(line, sizeof line, "after%d equ $%x\n", i, 0x8008);
                labels += line;
            }
            labels += "end equ $8008\n";
            for (int i = 1; i <= 8; ++i) {
                char line[64];
                // One nop stands before each further level, so level1 is $8000 and level8 is
                // $8007.
                std::snprintf(line, sizeof line, "level%d equ $%x\n", i, 0x8000 + i - 1);
                labels += line;
            }
            EXPECT_EQ(ws.read("m.lab"), labels);
        } else {
            EXPECT_EQ(r.out, failedPass1(reportStop(2, 32, "i8.inc")));
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_FALSE(ws.exists("m.obj"));
        }
    }
}

TEST(Sources, IncbinSizes) {
    struct IncbinCase { size_t size; const char* after; };
    // Each size goes with the address expected behind the data. A full 32768 bytes take $808000 to
    // $80FFFF, and the next address is $818000, since offsets below $8000 are skipped. For 40000
    // bytes the 7232 left over are $1C40, giving $819c40.
    const IncbinCase cases[] = {
        {0, "808000"},
        {1, "808001"},
        {32768, "818000"},
        {40000, "819c40"},  // 32768 bytes, then 7232 in the next bank
    };
    for (const IncbinCase& c : cases) {
        SCOPED_TRACE(c.size);
        Workspace ws;
        std::string data = asmtest::pattern(c.size, 5);
        ws.put("data/tiles.bin", data);
        // The source names the folder with a single backslash although the file was put under
        // data/tiles.bin. The $AA byte shows that output goes on directly behind the data.
        ws.put("m.asm", "\torg $808000\nfirst: incbin \"data\\tiles.bin\"\nafter: dc.b $AA\n");
        testutil::RunResult r = ws.quelm({"m.asm", "labels"});
        EXPECT_EQ(r.out, asmtest::cleanRun());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(ws.read("m.lab"), "after equ $" + std::string(c.after) + "\nfirst equ $808000\n");
        std::string image = data + "\xaa";
        // Rounds up to whole banks: 32768 bytes of data and the $AA make 32769, so two banks; an
        // empty file still gives one.
        size_t banks = (image.size() + 32767) / 32768;
        std::string expected(512, '\0');
        // The product is formed before the mask: one bank gives 4 * $81 = $204, masked to $04, and
        // two give $208, masked to $08. The $80 drops out, leaving four times the bank count.
        expected[0] = static_cast<char>(4 * (0x80 + banks) & 0xFC);
        expected += image;
        expected.resize(512 + banks * 32768, '\0');
        std::string smc = ws.read("m.smc");
        // A failure prints the short text of firstDifference, where EXPECT_EQ would print both
        // images of over 33000 bytes.
        EXPECT_TRUE(smc == expected) << asmtest::firstDifference(expected, smc);
    }
}

}  // namespace
