// Local labels (@name, in the scope of the ordinary label above them) and
// anonymous labels ("-", "+" and the operands "-", "--", "+", "++"): the
// bytes they give, checked against ca65 (cheap locals) and 64tass
// (anonymous labels); the files that name them; their errors and limits.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "asmtest.h"
#include "testutil.h"

namespace {

using asmtest::report;
using asmtest::Workspace;

// Chooses the second assembler that gets the same body; a quelmOnly case rests on its expected
// bytes alone.
enum Peer { quelmOnly, withCa65, with64tass };

struct LabelCase {
    const char* name;
    std::string body;   // after "org $808000": instructions every assembler reads alike
    std::string bytes;  // the object file, in hex
    Peer peer;
};

// GoogleTest finds this overload through the argument's namespace and prints a case by its name
// instead of dumping the struct's bytes.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

// A branch offset counts from the byte after the branch. In TheNearestOfEach "bra -" stands at
// $808002, so fd (-3) leads from $808004 to the second "-" at $808001, and fa in the next branch
// leads to the first. ALineThatDefinesAndUses shows that a line's own "-" answers its operand (80
// fe, itself), while its own "+" does not (80 00, the next line). ALongLocalName defines 40
// letters and uses 32: the letters past the 32nd do not count.
const std::vector<LabelCase> kCases = {
    {"LocalsInTwoScopes",
     "first:\tldx #3\n@loop:\tdex\n\tbne @loop\n\tbra @done\n@done:\trts\n"
     "second:\tldy #2\n@loop:\tdey\n\tbne @loop\n\trts\n",
     "a2 03 ca d0 fd 80 00 60 a0 02 88 d0 fd 60", withCa65},
    {"ALocalBelowItsUse", "start:\tbra @skip\n\tnop\n@skip:\trts\n", "80 01 ea 60", withCa65},
    {"TheLabelOnTheLineOpensItsScope", "one:\tnop\n@x:\tnop\ntwo:\tbra @x\n@x:\trts\n", "ea ea 80 00 60", withCa65},
    {"ALocalAlone", "main:\n@wait:\n\tbra @wait\n", "80 fe", withCa65},
    {"LocalsInData", "tbl:\n@a:\t.byte 1\n@b:\t.byte 2\n\t.word @b-@a, @a&$ffff\n", "01 02 01 00 00 80", withCa65},
    {"Backward", "-\tdex\n\tbne -\n", "ca d0 fd", with64tass},
    {"Forward", "\tbeq +\n\tnop\n+\trts\n", "f0 01 ea 60", with64tass},
    {"TheNearestOfEach", "-\tnop\n-\tnop\n\tbra -\n\tbra --\n\tbra +\n\tbra ++\n+\tnop\n+\tnop\n",
     "ea ea 80 fd 80 fa 80 02 80 01 ea ea", with64tass},
    {"ALineThatDefinesAndUses", "- bra -\n+ bra +\n+ nop\n", "80 fe 80 00 ea", with64tass},
    {"LabelsOnLinesOfTheirOwn", "-\n\tnop\n\tbra -\n\tbra +\n+\n\trts\n", "ea 80 fd 80 00 60", with64tass},
    {"AbsoluteAndLong", "-\tnop\n\tjmp -\n\tjsr +\n+\trts\n", "ea 4c 00 80 20 07 80 60", quelmOnly},
    {"NegationsStayNegations", "\tlda #-1\n\tlda #- 1\n\t.byte -5, - 5\n", "a9 ff a9 ff fb fb", quelmOnly},
    // quelm's own: through includes, mixed with the other label kinds.
    {"AScopeGoesOnIntoAnInclude", "top:\tnop\n\tinclude \"in.inc\"\n\tbra @here\n", "ea ea 80 fd", quelmOnly},
    {"AnonymousLabelsAcrossAnInclude", "\tinclude \"anon.inc\"\n\tbra -\n", "ea 80 fd", quelmOnly},
    {"LocalAndAnonymousTogether", "go:\n-\n@l:\tdex\n\tbne @l\n\tbne -\n", "ca d0 fd d0 fb", quelmOnly},
    {"ALongLocalName", "s:\n@" + std::string(40, 'n') + ":\tnop\n\tbra @" + std::string(32, 'n') + "\n", "ea 80 fd",
     quelmOnly},
};

// Goes on behind the inserted text, so a replacement that contains the searched text is not
// replaced again. The searched text must not be empty: it would be found at each place and the
// loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class LabelBytes : public ::testing::TestWithParam<LabelCase> {};

// Only quelm gets the data directives rewritten; the peers read the body as it stands, behind a
// prologue that sets the same origin and 8-bit registers.
TEST_P(LabelBytes, MatchThePeers) {
    const LabelCase& c = GetParam();
    Workspace ws;
    // quelm's sizes: immediates of 8 bits, addresses of 16; data as dc.b and dc.w.
    std::string quelm = replaced(replaced(c.body, ".byte", "dc.b"), ".word", "dc.w");
    ws.put("l.asm", "\torg $808000\n" + quelm);
    ws.put("in.inc", "@here:\tnop\n");
    ws.put("anon.inc", "-\tnop\n");
    testutil::RunResult r = ws.quelm({"l.asm", "object"});
    ASSERT_EQ(r.out, asmtest::cleanRun()) << quelm;
    EXPECT_EQ(testutil::hex(ws.read("l.obj")), testutil::hex(asmtest::bytes(c.bytes)));

    // The peer is compared with the object file quelm wrote, not with the expected text. The check
    // above is an EXPECT, so after a mismatch this still runs and shows which side the peer takes.
    if (c.peer == withCa65) {
        asmtest::PeerBytes a = asmtest::ca65Bytes(ws, "\t.p816\n\t.a8\n\t.i8\n\t.org $808000\n" + c.body);
        ASSERT_EQ(a.error, "");
        EXPECT_EQ(testutil::hex(a.bytes), testutil::hex(ws.read("l.obj"))) << "ca65";
    } else if (c.peer == with64tass) {
        // The output starts at 0 while .logical lets labels count from $808000; .here closes that
        // block.
        asmtest::PeerBytes t = asmtest::tass64Bytes(ws, "\t* = 0\n\t.logical $808000\n\t.as\n\t.xs\n" + c.body + "\t.here\n");
        ASSERT_EQ(t.error, "");
        EXPECT_EQ(testutil::hex(t.bytes), testutil::hex(ws.read("l.obj"))) << "64tass";
    }
}

INSTANTIATE_TEST_SUITE_P(Labels, LabelBytes, ::testing::ValuesIn(kCases), testutil::CaseName());

// The labels file and the symbol file name a local label scope@name, in
// name order among the others; "pubs" leaves them out; anonymous labels
// have no name.
TEST(LocalLabels, NamedScopeAtNameInTheFiles) {
    Workspace ws;
    // The two @loop do not clash because reset and Reset, which differ only in case, open separate
    // scopes. The nop, the two-byte bra and the second nop put Reset at $808000 + 4. Capitals sort
    // before small letters, so Reset comes first in both files.
    ws.put("l.asm", "\torg $808000\npublic reset:\tnop\n@loop:\tbra @loop\n-\tnop\nReset:\n@loop:\tbra -\n");
    ASSERT_EQ(ws.quelm({"l.asm", "labels", "sym"}).out, asmtest::cleanRun());
    EXPECT_EQ(ws.read("l.lab"), "Reset equ $808004\nReset@loop equ $808004\nreset equ $808000\n"
                                "reset@loop equ $808001\n");
    EXPECT_EQ(ws.read("l.sym"), "[labels]\n80:8004 Reset\n80:8004 Reset@loop\n80:8000 reset\n80:8001 reset@loop\n"
                                "[definitions]\n");
    ASSERT_EQ(ws.quelm({"l.asm", "pubs"}).out, asmtest::cleanRun());
    EXPECT_EQ(ws.read("l.lab"), "reset equ $808000\n");
}

struct LabelFault {
    const char* name;
    std::string body;     // after "org $808000" (line 1)
    std::string console;  // after the banner
    // The first line of the error output under "explain"; empty when a case checks only the
    // console.
    std::string explained;
};

void PrintTo(const LabelFault& c, std::ostream* os) { *os << c.name; }

// p1 is for reports that come before pass 2 starts, p2 for those that come after, such as a
// reference that finds no label.
std::string p1(const std::string& reports) { return "Pass 1\n" + reports; }
std::string p2(const std::string& reports) { return "Pass 1\nPass 2\n" + reports; }

const std::vector<LabelFault> kFaults = {
    {"LocalBeforeAnyLabel", "@early:\tnop\n", p1(report(2, 46)),
     "l.asm:2:2: error: local label before any label: '@early' belongs to the ordinary label above it, and none "
     "stands above it"},
    {"DuplicateInItsScope", "s:\n@a:\tnop\n@a:\tnop\n", p1(report(4, 20)),
     "l.asm:4:2: error: duplicate symbol: '@a' in the scope of 's'"},
    {"UndefinedInTheScope", "s:\n@a:\tnop\nt:\tbra @a\n", p2(report(4, 1)),
     "l.asm:4:8: error: bad operand: no local label '@a' in the scope of 't'"},
    {"NoScopeForAReference", "\tbra @a\n", p2(report(2, 1)), ""},
    {"NoBackwardLabel", "\tbra -\n", p2(report(2, 1)),
     "l.asm:2:6: error: bad operand: no anonymous label '-' above answers '-'"},
    {"TooFewBackwardLabels", "-\tnop\n\tbra --\n", p2(report(3, 1)), ""},
    {"NoForwardLabel", "+\tnop\n\tbra +\n", p2(report(3, 1)), ""},
    {"ARunOfAThousand", "-\tnop\n\tbra " + std::string(1000, '-') + "\n", p2(report(3, 1)), ""},
    {"ALocalAsAnEquName", "s:\n@x equ 5\n", p1(report(3, 10)),
     "l.asm:3:2: error: illegal label: an equ name is a name: a local or anonymous label stands at an address"},
    {"AnAnonymousLabelAsAnEquName", "- = 5\n", p1(report(2, 10)), ""},
    {"APublicLocal", "s:\npublic @x:\tnop\n", p1(report(3, 10)), ""},
    {"AnAtAlone", "s:\n@\tnop\n", p1(report(3, 10)), ""},
    {"OneLabelALine", "go:\n- @l:\tdex\n", p1(report(3, 9)), ""},
    {"SignsBeforeANumber", "\tlda #--1\n", p1(report(2, 1)), ""},
    {"APlusRunBeforeANumber", "\tlda #++1\n", p1(report(2, 1)), ""},
};

class LabelFaults : public ::testing::TestWithParam<LabelFault> {};

TEST_P(LabelFaults, AreReportedWhereTheyStand) {
    const LabelFault& c = GetParam();
    Workspace ws;
    ws.put("l.asm", "\torg $808000\n" + c.body);
    testutil::RunResult r = ws.quelm({"l.asm", "object"});
    EXPECT_EQ(r.out, asmtest::kBanner + c.console);
    EXPECT_EQ(r.exitCode, 1);
    if (c.explained.empty()) return;
    // The explanations need a run of their own, since the console text above is compared whole.
    // Only the first line is taken; without a line end substr takes all of the text.
    testutil::RunResult e = ws.quelmOnce({"l.asm", "object", "explain"});
    EXPECT_EQ(e.err.substr(0, e.err.find('\n')), c.explained);
}

INSTANTIATE_TEST_SUITE_P(Labels, LabelFaults, ::testing::ValuesIn(kFaults), testutil::CaseName());

// Local labels have a limit of their own: 65,536 beside the 8,000 symbols,
// which they leave free; the next one stops the pass.
TEST(LocalLabels, SixtyFiveThousandOfTheirOwn) {
    std::string body = "\torg $808000\n";
    // 7,999 names and "last" make exactly 8,000 symbols, with 65,536 locals in the scope of n7998
    // between them, so the first run fills both limits at once and must still pass.
    for (int i = 0; i < 7999; ++i) body += "n" + std::to_string(i) + ":\n";
    for (int i = 0; i < 65536; ++i) body += "@l" + std::to_string(i) + ":\n";
    Workspace ws;
    ws.put("l.asm", body + "last:\n");
    EXPECT_EQ(ws.quelm({"l.asm", "object"}).out, asmtest::cleanRun());
    ws.put("l.asm", body + "@one:\n");
    EXPECT_EQ(ws.quelm({"l.asm", "object"}).out, asmtest::failedPass1(asmtest::reportStop(7999 + 65536 + 2, 47)));
}

}  // namespace
