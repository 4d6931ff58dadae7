// Conditional assembly, .error and .assert: which lines a condition keeps,
// checked against ca65 and 64tass where their syntax is the same; the
// errors with their messages and places; what skipped lines do not do.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "asmtest.h"
#include "testutil.h"

namespace {

using asmtest::report;
using asmtest::Workspace;

using asmtest::Peers;
using asmtest::quelmOnly;
using asmtest::withCa65;
using asmtest::with64tass;
using asmtest::withBoth;

// One row of the table of programs that must assemble without a fault. KeptLines runs quelm on
// `body` and takes the object file as proof of which lines were kept, so the rows give each branch
// a data byte of its own.
struct KeptCase {
    const char* name;
    std::string body;   // after "org $808000"; data as dc.b
    std::string bytes;  // the object file, in hex
    // Also limits how `body` may be written: a row meant for another assembler has to use syntax
    // that forCa65 or for64tass can translate.
    Peers peers;
};

// Every occurrence of `from` in `text` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again. `from` must not be empty: an empty text is found at every place and the loop would
    // not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The origin is the one quelm gets, so labels have equal values in both programs. " equ " is
// matched with its two spaces: "DEBUG equ 1" becomes "DEBUG = 1", but an equ behind a tab would
// stay as it is. Of the data directives only dc.b is translated.
std::string forCa65(const std::string& body) {
    return "\t.p816\n\t.org $808000\n" + replaced(replaced(body, "dc.b", ".byte"), " equ ", " = ");
}

// .logical gives the labels their addresses from $808000 while the output itself starts at 0;
// .here ends that block. It is appended directly, so `body` has to end with a line feed.
std::string for64tass(const std::string& body) {
    return "\t* = 0\n\t.logical $808000\n" +
           replaced(replaced(replaced(body, "dc.b", ".byte"), " equ ", " = "), ".elseif", ".elsif") + "\t.here\n";
}

// The bytes follow from the first condition that is not zero. In ElseifChain the conditions are 0,
// 0, 3 and 4, so the third branch gives 03 and the true fourth one is passed over. In LabelsAbove
// stop-start is 2, the condition 2-2 is 0, and .else gives 08 behind the bytes 01 02. In
// SkippedLabelsPlaceNothing `after` is still $808000 because the three skipped bytes take no room,
// hence 00.
const std::vector<KeptCase> kKept = {
    {"TrueIf", "\t.if 1\n\tdc.b 1\n\t.endif\n\tdc.b 2\n", "01 02", withBoth},
    {"FalseIf", "\t.if 0\n\tdc.b 1\n\t.endif\n\tdc.b 2\n", "02", withBoth},
    {"Else", "\t.if 0\n\tdc.b 1\n\t.else\n\tdc.b 2\n\t.endif\n", "02", withBoth},
    {"ElseNotTaken", "\t.if 5\n\tdc.b 1\n\t.else\n\tdc.b 2\n\t.endif\n", "01", withBoth},
    {"ElseifChain",
     "\t.if 0\n\tdc.b 1\n\t.elseif 0\n\tdc.b 2\n\t.elseif 3\n\tdc.b 3\n\t.elseif 4\n\tdc.b 4\n\t.else\n\tdc.b 5\n\t.endif\n",
     "03", withBoth},
    {"OnlyTheFirstTrueBranch", "\t.if 1\n\tdc.b 1\n\t.elseif 1\n\tdc.b 2\n\t.else\n\tdc.b 3\n\t.endif\n", "01", withBoth},
    {"Nested",
     "\t.if 1\n\t.if 0\n\tdc.b 1\n\t.else\n\tdc.b 2\n\t.endif\n\t.if 1\n\tdc.b 3\n\t.endif\n\t.else\n"
     "\t.if 1\n\tdc.b 4\n\t.endif\n\t.endif\n",
     "02 03", withBoth},
    {"ElseInsideASkippedBlock", "\t.if 0\n\t.if 0\n\t.else\n\tdc.b 1\n\t.endif\n\t.else\n\tdc.b 2\n\t.endif\n", "02",
     withBoth},
    {"ConstantsAndEquNamesAbove",
     "DEBUG equ 1\nLEVEL equ DEBUG*3\n\t.if LEVEL-3\n\tdc.b 1\n\t.elseif LEVEL&2\n\tdc.b 2\n\t.endif\n", "02", withBoth},
    {"AnEquDefinedByEquals", "ON = 1\n\t.if ON\n\tdc.b 7\n\t.endif\n", "07", withBoth},
    {"LabelsAbove", "start:\tdc.b 1, 2\nstop:\n\t.if stop-start-2\n\tdc.b 9\n\t.else\n\tdc.b 8\n\t.endif\n",
     "01 02 08", withBoth},
    {"GroupsAndCharacters", "\t.if ('b'-'a')*(2+1)-3\n\tdc.b 1\n\t.else\n\tdc.b 2\n\t.endif\n", "02", withBoth},
    {"NegativeIsTrue", "\t.if -1\n\tdc.b 1\n\t.endif\n", "01", withBoth},
    {"Ifdef",
     "here:\n\t.ifdef here\n\tdc.b 1\n\t.endif\n\t.ifdef later\n\tdc.b 2\n\t.endif\nlater:\n\t.ifdef later\n\tdc.b 3\n"
     "\t.endif\n\t.ifndef nowhere\n\tdc.b 4\n\t.endif\n\t.ifndef here\n\tdc.b 5\n\t.endif\n",
     "01 03 04", withCa65},
    {"IfdefOfAnEquName", "SIZE equ 4\n\t.ifdef SIZE\n\tdc.b SIZE\n\t.endif\n\t.ifdef Size\n\tdc.b 1\n\t.endif\n", "04",
     withCa65},
    {"ComparisonsAsCa65WritesThem",
     "\t.if 2+1 = 3\n\tdc.b 1\n\t.endif\n\t.if 4 < 3\n\tdc.b 2\n\t.else\n\tdc.b 3\n\t.endif\n"
     "\t.if 5 >= 5\n\tdc.b 4\n\t.endif\n\t.if 1 <> 1\n\tdc.b 5\n\t.endif\n",
     "01 03 04", withCa65},
    {"ComparisonsAs64tassWritesThem",
     "\t.if 2+1 == 3\n\tdc.b 1\n\t.endif\n\t.if 4 <= 3\n\tdc.b 2\n\t.else\n\tdc.b 3\n\t.endif\n"
     "\t.if 5 > 4\n\tdc.b 4\n\t.endif\n\t.if 1 != 1\n\tdc.b 5\n\t.endif\n",
     "01 03 04", with64tass},
    // quelm's own: any letter case, text that only quelm skips, what
    // skipped lines leave undone.
    {"AnyLetterCase", "\t.IF 1\n\tdc.b 1\n\t.Else\n\tdc.b 2\n\t.ENDIF\n\t.IfDef x\n\t.ElseIf 1\n\tdc.b 3\n\t.EndIf\n", "01 03",
     quelmOnly},
    {"SkippedLinesAreNotRead",
     "\t.if 0\n\tlda #$$$\n\tgarbage ' \" (\n\t.error \"never\"\n\t.assert 0, \"never\"\n\torg $1\n\tinclude \"missing.inc\"\n"
     "\tincbin \"missing.bin\"\n\t.endif\n\tdc.b 1\n",
     "01", quelmOnly},
    {"ConditionsOfSkippedBlocksAreNotRead", "\t.if 0\n\t.if garbage @@\n\t.elseif ''\n\t.endif\n\t.endif\n\tdc.b 1\n",
     "01", quelmOnly},
    {"ElseifAfterATakenBranchIsNotRead", "\t.if 1\n\tdc.b 1\n\t.elseif undefined\n\tdc.b 2\n\t.endif\n", "01", quelmOnly},
    {"SkippedLabelsPlaceNothing",
     "\t.if 0\nskipped: dc.b 1, 2, 3\n\t.endif\nafter:\n\t.ifdef skipped\n\tdc.b 9\n\t.endif\n\tdc.b after&$ff\n", "00",
     quelmOnly},
    {"ABlockInAnInclude", "\tinclude \"block.inc\"\n\tdc.b 2\n", "01 02", quelmOnly},
    {"CommentsBehindDirectives", "\t.if 1 ; yes\n\tdc.b 1\n\t.else ; no\n\t.endif ; done\n", "01", quelmOnly},
    {"AssertThatHolds", "start:\tdc.b 1\nstop:\n\t.assert stop-start, \"not empty\"\n\t.assert later\nlater:\n", "01",
     quelmOnly},
};

// googletest finds this overload through the namespace of KeptCase, so it has to stay beside the
// type. A failing row is then shown by its name, not as a dump of the structure.
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

// Holds no state: the fixture only carries the row, and each test makes its own Workspace, so no
// files pass from one row to the next.
class KeptLines : public ::testing::TestWithParam<KeptCase> {};

// The console is checked first, then the bytes against the table, and last the other assemblers
// against what quelm wrote.
TEST_P(KeptLines, GiveTheBytesOfTheChosenLines) {
    const KeptCase& c = GetParam();
    Workspace ws;
    ws.put("c.asm", "\torg $808000\n" + c.body);
    // Written for every row, though only ABlockInAnInclude reads it: its kept byte 01 comes before
    // the 02 of c.asm.
    ws.put("block.inc", "\t.if 1\n\tdc.b 1\n\t.else\n\tdc.b 9\n\t.endif\n");
    testutil::RunResult r = ws.quelm({"c.asm", "object"});
    // Stops the test here, since after a faulty run a comparison of object files would say nothing
    // about the kept lines.
    ASSERT_EQ(r.out, asmtest::cleanRun()) << c.body;
    // Both sides are turned into hex so that a difference is printed as readable digits.
    EXPECT_EQ(testutil::hex(ws.read("c.obj")), testutil::hex(asmtest::bytes(c.bytes)));

    if (c.peers != quelmOnly) asmtest::expectPeersGive(ws, c.peers, ws.read("c.obj"), forCa65(c.body), for64tass(c.body));
}

// googletest wants the generated test names to be unique within the suite and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Conditionals, KeptLines, ::testing::ValuesIn(kKept), testutil::CaseName());

// One row of the table of faulty programs: the source files, and the reports quelm must write for
// them.
struct FaultCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // the first is c.asm
    // Compared as a whole, so a report too many fails the row just as a missing one does.
    std::string console;                                     // after the banner
    std::string explained;                                   // the first line "explain" writes, "" to skip
};

// For faults found while reading: the run must end without the "Pass 2" line.
std::string p1(const std::string& reports) { return "Pass 1\n" + reports; }
// For .assert, whose value may depend on labels further down and is therefore judged in pass 2. An
// .assert with faulty syntax is still a pass 1 fault.
std::string p2(const std::string& reports) { return "Pass 1\nPass 2\n" + reports; }

const std::string kOrg = "\torg $808000\n";

const std::vector<FaultCase> kFaults = {
    {"LabelBelow", {{"c.asm", kOrg + "\t.if later\n\t.endif\nlater:\n"}}, p1(report(2, 37)),
     "c.asm:2:6: error: condition has no value when read: 'later' has no value here: a condition names only "
     "constants, labels above it and equ names above it whose values are known there"},
    {"EquBelow", {{"c.asm", kOrg + "\t.if SIZE\n\t.endif\nSIZE equ 1\n"}}, p1(report(2, 37)), ""},
    {"UndefinedName", {{"c.asm", kOrg + "\t.if nowhere\n\t.endif\n"}}, p1(report(2, 37)), ""},
    {"EquOfNoValueWhereItStands", {{"c.asm", kOrg + "SIZE equ later-1\n\t.if SIZE\n\t.endif\nlater:\n"}},
     p1(report(3, 37)), ""},
    {"DivisionByZero", {{"c.asm", kOrg + "\t.if 1/0\n\t.endif\n"}}, p1(report(2, 37)),
     "c.asm:2:8: error: condition has no value when read: division by zero"},
    {"NoCondition", {{"c.asm", kOrg + "\t.if\n\t.endif\n"}}, p1(report(2, 29)), ""},
    {"BadCondition", {{"c.asm", kOrg + "\t.if 1+\n\t.endif\n"}}, p1(report(2, 29)), ""},
    {"TrailingText", {{"c.asm", kOrg + "\t.if 1 2\n\t.endif\n"}}, p1(report(2, 6)), ""},
    {"IfdefOfNoName", {{"c.asm", kOrg + "\t.ifdef 5\n\t.endif\n"}}, p1(report(2, 29)), ""},
    {"ElseWithoutIf", {{"c.asm", kOrg + "\tnop\n\t.else\n"}}, p1(report(3, 39)),
     "c.asm:3:2: error: .else without .if: no block of this file is open here"},
    {"ElseifWithoutIf", {{"c.asm", kOrg + "\t.elseif 1\n"}}, p1(report(2, 40)), ""},
    {"EndifWithoutIf", {{"c.asm", kOrg + "\t.if 1\n\t.endif\n\t.endif\n"}}, p1(report(4, 41)), ""},
    {"SecondElse", {{"c.asm", kOrg + "\t.if 1\n\t.else\n\t.else\n\t.endif\n"}}, p1(report(4, 42)), ""},
    {"ElseifAfterElse", {{"c.asm", kOrg + "\t.if 0\n\t.else\n\t.elseif 1\n\t.endif\n"}}, p1(report(4, 42)), ""},
    {"Unterminated", {{"c.asm", kOrg + "\tnop\n\t.if 1\n\tnop\n"}}, p1(report(3, 38)),
     "c.asm:3:2: error: .if without .endif: the block opened here is still open at the end of its file"},
    {"UnterminatedInsideASkippedBlock", {{"c.asm", kOrg + "\t.if 0\n\t.ifdef x\n\t.endif\n"}}, p1(report(2, 38)), ""},
    {"UnterminatedAtTheEndOfAnInclude",
     {{"c.asm", kOrg + "\tinclude \"open.inc\"\n\t.endif\n"}, {"open.inc", "\tnop\n\t.if 1\n"}},
     p1(report(2, 38, "open.inc") + report(3, 41)), "open.inc:2:2: error: .if without .endif: the block opened here "
                                                    "is still open at the end of its file"},
    {"AnIncludeClosesNoBlockOfItsIncluder",
     {{"c.asm", kOrg + "\t.if 1\n\tinclude \"close.inc\"\n"}, {"close.inc", "\t.endif\n"}},
     p1(report(1, 41, "close.inc") + report(2, 38)), ""},
    {"ABlockLeftOpenInsideAnInclude",
     {{"c.asm", kOrg + "\tinclude \"a.inc\"\n\t.else\n"}, {"a.inc", "\t.if 0\n"}},
     p1(report(1, 38, "a.inc") + report(3, 39)), ""},
    {"LabelledDirective", {{"c.asm", kOrg + "x:\t.if 0\n\tnop\n\t.endif\n"}}, p1(report(2, 36)),
     "c.asm:2:1: error: cannot label a directive: 'x': a label stands on a line of its own or before an "
     "instruction or data"},
    {"Error", {{"c.asm", kOrg + "\t.error \"no \\\"sound\\\" yet\"\n\tnop\n"}}, p1("[line 2] Error: no \"sound\" yet\n"),
     "c.asm:2:2: error: no \"sound\" yet"},
    {"ErrorsCountLikeOthers", {{"c.asm", kOrg + std::string(21, '\n').replace(0, 21, "\t.error \"x\"\n\t.error \"x\"\n")}},
     p1("[line 2] Error: x\n[line 3] Error: x\n"), ""},
    {"ErrorWithoutText", {{"c.asm", kOrg + "\t.error\n"}}, p1(report(2, 30)),
     "c.asm:2:8: error: bad string: a text between double quotes is expected, not the end of the line"},
    {"ErrorTextOpen", {{"c.asm", kOrg + "\t.error \"open\n"}}, p1(report(2, 25)), ""},
    {"AssertFails", {{"c.asm", kOrg + "start:\tnop\nstop:\n\t.assert stop-start-1, \"one byte\"\n"}},
     p2("[line 4] Error: one byte\n"), ""},
    {"AssertFailsAboutALaterLabel", {{"c.asm", kOrg + "\t.assert later-$808000\nlater:\n"}},
     p2("[line 2] Error: assertion failed\n"), ""},
    {"AssertOfAnUndefinedName", {{"c.asm", kOrg + "\t.assert nowhere, \"x\"\n"}}, p2(report(2, 29)), ""},
    {"AssertWithoutText", {{"c.asm", kOrg + "\t.assert 1,\n"}}, p1(report(2, 30)), ""},
    {"AssertSyntax", {{"c.asm", kOrg + "\t.assert\n"}}, p1(report(2, 29)), ""},
};

// Same purpose as the PrintTo of KeptCase: a failing row is shown by its name.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ConditionalFaults : public ::testing::TestWithParam<FaultCase> {};

// Runs the program once for the plain reports and, where the row has an explanation, a second time
// with "explain", whose text is read from standard error.
TEST_P(ConditionalFaults, AreReportedWhereTheyStand) {
    const FaultCase& c = GetParam();
    Workspace ws;
    for (const auto& f : c.files) ws.put(f.first, f.second);
    testutil::RunResult r = ws.quelm({"c.asm", "object"});
    EXPECT_EQ(r.out, asmtest::kBanner + c.console);
    EXPECT_EQ(r.exitCode, 1);
    if (c.explained.empty()) return;
    testutil::RunResult e = ws.quelmOnce({"c.asm", "object", "explain"});
    // Only the first line is compared; whatever follows it is left open. Without any line feed
    // substr takes the whole text.
    EXPECT_EQ(e.err.substr(0, e.err.find('\n')), c.explained);
}

INSTANTIATE_TEST_SUITE_P(Conditionals, ConditionalFaults, ::testing::ValuesIn(kFaults), testutil::CaseName());

// Blocks open inside one another: 64 of them are read, the 65th stops the pass.
TEST(Conditionals, NestSixtyFourDeep) {
    // Collected apart, so that every .if comes before the first .endif and the blocks really lie
    // inside one another.
    std::string opened, closed;
    for (int i = 0; i < 64; ++i) {
        opened += "\t.if 1\n";
        closed += "\t.endif\n";
    }
    Workspace ws;
    ws.put("c.asm", kOrg + opened + "\tdc.b 1\n" + closed);
    EXPECT_EQ(ws.quelm({"c.asm", "object"}).out, asmtest::cleanRun());
    EXPECT_EQ(ws.read("c.obj"), asmtest::bytes("01"));
    ws.put("c.asm", kOrg + opened + "\t.if 1\n\tdc.b 1\n\t.endif\n" + closed);
    EXPECT_EQ(ws.quelm({"c.asm", "object"}).out, asmtest::failedPass1(asmtest::reportStop(66, 43)));
}

// Hostile: 100,000 blocks in a row and 100,000 skipped lines take no time
// and no memory to speak of; a block never closed at the end of a long file.
TEST(Conditionals, ManyBlocksAndSkippedLines) {
    std::string body;
    // Odd rounds skip a line that would be an error if it were read; even rounds keep a nop. That
    // makes 50,000 blocks of each kind.
    for (int i = 0; i < 100000; ++i) body += i % 2 ? "\t.if 0\n\tbad line\n\t.endif\n" : "\t.if 1\n\tnop\n\t.endif\n";
    Workspace ws;
    ws.put("c.asm", kOrg + body + "\t.if 1\n");
    EXPECT_EQ(ws.quelm({"c.asm", "object"}).out, asmtest::failedPass1(report(300002, 38)));
}

// Blocks left open at the end of a file count among the 21 errors that stop a
// pass: the one that makes the 21st is the last report.
TEST(Conditionals, UnclosedBlocksStopAtTheTwentyFirstError) {
    std::string body, reports;
    for (int i = 0; i < 19; ++i) {
        body += "\t.error \"x\"\n";
        reports += "[line " + std::to_string(i + 2) + "] Error: x\n";
    }
    Workspace ws;
    ws.put("c.asm", kOrg + body + "\t.if 1\n\t.if 1\n\t.if 1\n");
    EXPECT_EQ(ws.quelm({"c.asm", "object"}).out,
              asmtest::failedPass1(reports + report(21, 38) + report(22, 38) + "Too many errors, assembly aborted\n"));
}

// The listing shows a skipped line as skipped, in the address's place, and
// the directives like the other pseudo-operations.
TEST(Conditionals, ListingMarksSkippedLines) {
    Workspace ws;
    ws.put("c.asm", kOrg + "\t.if 0\nno:\tnop\n\t.else\nyes:\tnop\n\t.endif\n");
    ASSERT_EQ(ws.quelm({"c.asm", "list", "labels"}).out, asmtest::cleanRun());
    // The source text starts behind a field of 16 characters, which holds the address and bytes,
    // the word "skipped", or only spaces.
    EXPECT_EQ(ws.read("c.lis"), "                \torg $808000\n"
                                "                \t.if 0\n"
                                "skipped         no:\tnop\n"
                                "                \t.else\n"
                                "808000 ea       yes:\tnop\n"
                                "                \t.endif\n");
    // The skipped label `no` is missing here, and `yes` at $808000 shows that the skipped nop
    // moved no address.
    EXPECT_EQ(ws.read("c.lab"), "yes equ $808000\n");
}

// A choice made in pass 1 holds in pass 2, where every label is known: a
// label below an .ifdef does not change what pass 2 assembles.
TEST(Conditionals, BothPassesChooseTheSame) {
    Workspace ws;
    // In pass 1 `later` is not yet defined at the .ifndef, so `first` and its nop are kept. Were
    // the condition judged anew in pass 2, both would drop out and the addresses behind them would
    // move.
    ws.put("c.asm", kOrg + "\t.ifndef later\nfirst:\tnop\n\t.endif\n\tbra later\nlater:\tdc.w first&$ffff\n");
    ASSERT_EQ(ws.quelm({"c.asm", "object"}).out, asmtest::cleanRun());
    // ea is the kept nop at $808000, 80 00 the bra to the line right behind it, and 00 80 the low
    // word $8000 of `first`, low byte first.
    EXPECT_EQ(ws.read("c.obj"), asmtest::bytes("ea 80 00 00 80"));
}

}  // namespace
