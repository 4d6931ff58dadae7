// Macros and repeats: the bytes of their expansions, checked against ca65
// and 64tass where their syntax can be written the same; the errors with
// their messages and places (the body's line and the calls around it);
// hostile forms that must end with an error, quickly; the listing.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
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

// One row of the expansions table. The same body is assembled by quelm as it stands and, where
// peers allows it, rewritten by forCa65 and for64tass, so a row given to a peer may use just the
// forms those two functions can translate.
struct ExpansionCase {
    const char* name;
    std::string body;   // after "org $808000"
    std::string bytes;  // the object file, in hex
    // The peers that must give the same bytes. With quelmOnly the translations are not made at
    // all, so such a body may hold syntax they would spoil.
    Peers peers;
};

// Replaces every occurrence of from, left to right. The text from must not be empty, because an
// empty text is found at every place and the loop would not move on as meant.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the text just put in, so a replacement that contains from is not
    // replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// ca65 names a parameter without the backslash and spells the ends and the
// repeat its own way.
std::string forCa65(const std::string& body) {
    // Takes away a backslash just before a letter or underscore: "dc.b \lo, \hi" becomes "dc.b lo,
    // hi". A parameter given by position, such as \2, keeps its backslash, which is why the
    // ByPosition row goes to 64tass alone.
    std::string s = std::regex_replace(body, std::regex(R"(\\([A-Za-z_]))"), "$1");
    // The word boundary keeps a longer word that merely begins with .endm from matching. The match
    // is for lower case only, so a row that writes .EndM cannot be translated.
    s = std::regex_replace(s, std::regex(R"(\.endm\b)"), ".endmacro");
    s = std::regex_replace(s, std::regex(R"(\.rept\b)"), ".repeat");
    s = std::regex_replace(s, std::regex(R"(\.endr\b)"), ".endrep");
    // The blanks around equ belong to the match, so a name that merely contains those letters
    // stays whole: "N equ 2" becomes "N = 2".
    return "\t.p816\n\t.org $808000\n" + replaced(replaced(replaced(s, "dc.b", ".byte"), "dc.w", ".word"), " equ ", " = ");
}

// 64tass writes the name before ".macro" and calls a macro with "#".
std::string for64tass(const std::string& body) {
    // The macros' names are gathered before anything is rewritten, since a call can be told from
    // any other operation only by its name.
    std::vector<std::string> names;
    std::smatch m;
    std::string s = body;
    static const std::regex definition(R"(\.macro ([A-Za-z_][A-Za-z0-9_]*))");
    // The iterator keeps pointers to both the expression and the text it searches. So definition
    // is a named object, and s must not be assigned until this loop is done.
    for (auto it = std::sregex_iterator(s.begin(), s.end(), definition); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    // Moves the name to the front but leaves the tab before it: "\t.macro put lo, hi" becomes
    // "\tput .macro lo, hi". The optional blank at the end lets a macro without parameters match
    // too.
    s = std::regex_replace(s, std::regex(R"(\.macro ([A-Za-z_][A-Za-z0-9_]*) ?)"), "$1 .macro ");
    // Must come after the definitions are turned round: the lookahead then sees " .macro" behind
    // the name and leaves the definition alone, while "\tput 1, 2" becomes "\t#put 1, 2". A call
    // is found only behind a tab, so "next put 3, 4" would stay as it is. The names consist of
    // letters, digits and underscores, so they need no escaping in the expression.
    for (const std::string& n : names) s = std::regex_replace(s, std::regex("\t" + n + "\\b(?! \\.macro)"), "\t#" + n);
    s = std::regex_replace(s, std::regex(R"(\.endr\b)"), ".endrept");
    s = replaced(replaced(replaced(s, "dc.b", ".text"), "dc.w", ".word"), " equ ", " = ");
    // The output starts at offset 0 while labels inside .logical count from $808000, so the binary
    // holds just the body's bytes and addresses agree with quelm's org.
    return "\t* = 0\n\t.logical $808000\n" + s + "\t.here\n";
}

// These strings are built at start-up in the order they stand here, so they must stay above the
// tables that join them into their rows. Each definition of three lines also fixes the line
// numbers the fault rows expect.
const std::string kPut = "\t.macro put lo, hi\n\tdc.b \\lo, \\hi\n\t.endm\n";
const std::string kOne = "\t.macro one v\n\tdc.b \\v\n\t.endm\n";
// Places three bytes: a 1, then the low 16 bits of the address of its own @w. Two expansions in a
// row from $808000 therefore give 01 00 80 and 01 03 80, which shows that each @w is its own
// label.
const std::string kWait = "\t.macro wait\n@w\tdc.b 1\n\tdc.w @w&$ffff\n\t.endm\n";

// Some rows need working out. "twice 1+2" becomes "dc.b 1+2*2", which read from left to right is
// 3*2 = 6; with the usual precedence it would be 5. "down 3" passes on the text "3-1", then
// "3-1-1", and ends when the condition "3-1-1-1" is 0. In the anonymous label row the branch ends
// three bytes behind its label, hence the offset fd, which is -3.
const std::vector<ExpansionCase> kExpansions = {
    {"ByName", kPut + "\tput 1, 2\n\tput 3, 4\n", "01 02 03 04", withBoth},
    {"ByPosition", "\t.macro put lo, hi\n\tdc.b \\2, \\1, \\lo\n\t.endm\n\tput 1, 2\n", "02 01 01", with64tass},
    {"AStringWithACommaIsOneArgument", kPut + "\tput 1, \"a,b\"\n", "01 61 2c 62", withBoth},
    {"ExpressionsAndCharacters", kPut + "\tput 2+3, 'A'\n", "05 41", withBoth},
    {"NoParameters", "\t.macro three\n\tdc.b 3\n\t.endm\n\tthree\n\tthree\n", "03 03", withBoth},
    {"ANameLongerThanALabelsName", "\t.macro " + std::string(40, 'm') + "\n\tdc.b 4\n\t.endm\n\t" + std::string(40, 'm') + "\n",
     "04", quelmOnly},
    {"MacroCallingMacro", kOne + "\t.macro two v, w\n\tone \\w\n\tone \\v\n\t.endm\n\ttwo 1, 2\n", "02 01", withBoth},
    {"Words", "\t.macro word v\n\tdc.w \\v\n\t.endm\n\tword $1234\n", "34 12", withBoth},
    {"ConditionInsideAMacro",
     "\t.macro pick v\n\t.if \\v\n\tdc.b 1\n\t.else\n\tdc.b 2\n\t.endif\n\t.endm\n\tpick 1\n\tpick 0\n", "01 02", withBoth},
    {"Repeat", "\t.rept 3\n\tdc.b 7\n\t.endr\n", "07 07 07", withBoth},
    {"NestedRepeats", "\t.rept 2\n\tdc.b 1\n\t.rept 3\n\tdc.b 2\n\t.endr\n\t.endr\n", "01 02 02 02 01 02 02 02", withBoth},
    {"RepeatZeroTimes", "\t.rept 0\n\tdc.b 1\n\t.endr\n\tdc.b 2\n", "02", withBoth},
    {"RepeatCountOfAnEquAbove", "N equ 2\n\t.rept N*2\n\tdc.b 5\n\t.endr\n", "05 05 05 05", withBoth},
    {"RepeatInsideAMacro", "\t.macro fill v, count\n\t.rept \\count\n\tdc.b \\v\n\t.endr\n\t.endm\n\tfill 9, 3\n",
     "09 09 09", withBoth},
    {"MacroInsideARepeat", kOne + "\t.rept 2\n\tone 4\n\t.endr\n", "04 04", withBoth},
    // quelm's own forms and choices.
    {"AnyLetterCase", "\t.MACRO one v\n\tdc.b \\v\n\t.EndM\n\tone 1\n\t.REPT 2\n\tdc.b 2\n\t.ENDR\n", "01 02 02", quelmOnly},
    {"ArgumentsAreTextReadLeftToRight", "\t.macro twice v\n\tdc.b \\v*2\n\t.endm\n\ttwice 1+2\n\ttwice 3\n", "06 06",
     quelmOnly},
    {"ALabelOnTheCallLine", kPut + "start:\tput 1, 2\nnext put 3, 4\n\tdc.w start&$ffff, next&$ffff\n",
     "01 02 03 04 00 80 02 80", quelmOnly},
    {"EachExpansionHasItsOwnLocals", kWait + "r:\twait\n\twait\n", "01 00 80 01 03 80", quelmOnly},
    {"TheRoutinesScopeGoesOnAfterAnExpansion", kWait + "r:\n@l\tdc.b 0\n\twait\n\tdc.w @l&$ffff\n",
     "00 01 01 80 00 80", quelmOnly},
    {"AnonymousLabelsInARepeat", "\t.rept 2\n-\tdc.b 1\n\tbra -\n\t.endr\n", "01 80 fd 01 80 fd", quelmOnly},
    {"CommentsAndStringsKeepTheirBackslashes", "\t.macro m v\n\tdc.b \\v ; \\nothing \\here\n\t.endm\n\tm 1\n", "01",
     quelmOnly},
    {"AnEmptyBody", "\t.macro none\n\t.endm\n\tnone\n\tdc.b 1\n", "01", quelmOnly},
    {"AMacroOfAnInclude", "\tinclude \"m.inc\"\n\tfrominclude 5\n", "05", quelmOnly},
    {"AnIncludeInsideAMacro", "\t.macro incd\n\tinclude \"d.inc\"\n\t.endm\n\tincd\n\tincd\n", "0d 0d", quelmOnly},
    {"DefinitionsInsideSkippedLines", "\t.if 0\n\t.macro one v\n\tgarbage\n\t.endm\n\t.endif\n" + kOne + "\tone 1\n", "01",
     quelmOnly},
    {"ARecursionThatEnds", "\t.macro down n\n\t.if \\n\n\tdc.b \\n\n\tdown \\n-1\n\t.endif\n\t.endm\n\tdown 3\n", "03 02 01",
     quelmOnly},
    {"ARepeatOfMacroCallsWithLocals", kWait + "r:\n\t.rept 2\n\twait\n\t.endr\n", "01 00 80 01 03 80", quelmOnly},
};

// GoogleTest finds this by the argument's type and prints the row's name in its messages instead
// of a dump of the struct's bytes.
void PrintTo(const ExpansionCase& c, std::ostream* os) { *os << c.name; }

class Expansions : public ::testing::TestWithParam<ExpansionCase> {};

// Assembles the body with quelm, compares the object file with the bytes written in the row, and
// only then asks the peers. The row's bytes thus hold even for forms that no peer can check.
TEST_P(Expansions, GiveTheBytesOfTheirLines) {
    const ExpansionCase& c = GetParam();
    Workspace ws;
    ws.put("c.asm", "\torg $808000\n" + c.body);
    // Both include files are written for every row, though just the rows with an include line read
    // them. A new row can use them but must not expect other contents.
    ws.put("m.inc", "\t.macro frominclude v\n\tdc.b \\v\n\t.endm\n");
    ws.put("d.inc", "\tdc.b 13\n");
    testutil::RunResult r = ws.quelm({"c.asm", "object"});
    // Stops here if the run was not clean, because the comparisons below need an object file from
    // this run.
    ASSERT_EQ(r.out, asmtest::cleanRun()) << c.body;
    // Both sides go through the same hex writer, so the spacing used in the table does not matter
    // and a difference can be read byte by byte.
    EXPECT_EQ(testutil::hex(ws.read("c.obj")), testutil::hex(asmtest::bytes(c.bytes)));

    // The peers are held against quelm's own object file, not against the row's text. As the check
    // above does not stop the test, a wrong byte in the table still lets this comparison run and
    // show which side is off.
    if (c.peers != quelmOnly) asmtest::expectPeersGive(ws, c.peers, ws.read("c.obj"), forCa65(c.body), for64tass(c.body));
}

INSTANTIATE_TEST_SUITE_P(Macros, Expansions, ::testing::ValuesIn(kExpansions), testutil::CaseName());

// One row of the faults table: the files to write, the whole console output expected and, if
// given, the first line that "explain" writes to the error stream.
struct FaultCase {
    const char* name;
    // The order of the files has no effect on the run, which always names c.asm; the others are
    // reached through its include lines.
    std::vector<std::pair<std::string, std::string>> files;  // the first is c.asm
    std::string console;                                     // after the banner
    std::string explained;                                   // what "explain" writes first, "" to skip
};

// For errors found while reading: the console then shows no "Pass 2" line. Errors that come up
// when values are placed, such as an undefined name or a byte of 300, use p2.
std::string p1(const std::string& reports) { return "Pass 1\n" + reports; }
std::string p2(const std::string& reports) { return "Pass 1\nPass 2\n" + reports; }
// Builds the report of an error outside any expansion. Inside one, the place also names the calls
// around it, so those rows spell out the brackets themselves.
std::string at(long line, const std::string& message) { return "[line " + std::to_string(line) + "] Error: " + message + "\n"; }

const std::string kOrg = "\torg $808000\n";
// Long enough to tell two lengths apart: the call line with one copy is accepted, while the body
// line that takes it four times, over 1200 characters, is refused.
const std::string kLong(300, '1');

const std::vector<FaultCase> kFaults = {
    {"MissingArgument", {{"c.asm", kOrg + kPut + "\tput 1\n"}}, p1(at(5, "missing argument 'hi' of macro 'put'")),
     "c.asm:5:2: error: missing argument 'hi' of macro 'put'"},
    {"EmptyArgument", {{"c.asm", kOrg + kPut + "\tput , 2\n"}}, p1(at(5, "missing argument 'lo' of macro 'put'")), ""},
    {"ExtraArgument", {{"c.asm", kOrg + kPut + "\tput 1, 2, 3\n"}}, p1(at(5, "macro 'put' takes 2 arguments, not 3")), ""},
    {"AnArgumentsStringNotClosed", {{"c.asm", kOrg + kPut + "\tput 1, \"2\n"}}, p1(at(5, "bad macro arguments")), ""},
    {"NoSuchParameter", {{"c.asm", kOrg + "\t.macro m v\n\tdc.b \\w\n\t.endm\n\tm 1\n"}},
     p1("[line 3, in macro 'm' called at line 5] Error: no such macro parameter '\\w'\n"),
     "c.asm:3:1: error: no such macro parameter '\\w'"},
    {"AnErrorInABody", {{"c.asm", kOrg + "\t.macro m\n\tnop\n\tlda #$$\n\t.endm\n\tnop\n\tm\n"}},
     p1("[line 4, in macro 'm' called at line 7] Error: " + asmtest::message(1) + "\n"), ""},
    {"AnErrorTwoCallsDeepInAnInclude",
     {{"c.asm", kOrg + "\tinclude \"m.inc\"\n\touter\n"},
      {"m.inc", "\t.macro inner\n\tdc.b 300\n\t.endm\n\t.macro outer\n\tinner\n\t.endm\n"}},
     p2("[m.inc line 2, in macro 'inner' called at m.inc line 5, in macro 'outer' called at line 3] Error: " +
        asmtest::message(24) + "\n"),
     ""},
    {"AnErrorInARepeat", {{"c.asm", kOrg + "\t.rept 2\n\tdc.b 1\n\tdc.b nowhere\n\t.endr\n"}},
     p2("[line 4, in repetition 1 of 2 at line 2] Error: " + asmtest::message(23) +
        "\n[line 4, in repetition 2 of 2 at line 2] Error: " + asmtest::message(23) + "\n"),
     ""},
    {"AMacroThatCallsItself", {{"c.asm", kOrg + "\t.macro a\n\ta\n\t.endm\n\ta\n"}},
     p1("[line 3, in macro 'a' called at line 3 (31 times), in macro 'a' called at line 5] Error: macro expansions "
        "nested too deeply\nAssembly aborted\n"),
     "c.asm:3:2: error: macro expansions nested too deeply"},
    {"AMacroThatCallsItselfTwice", {{"c.asm", kOrg + "\t.macro a\n\ta\n\ta\n\t.endm\n\ta\n"}},
     p1("[line 3, in macro 'a' called at line 3 (31 times), in macro 'a' called at line 6] Error: macro expansions "
        "nested too deeply\nAssembly aborted\n"),
     ""},
    {"EndmWithoutMacro", {{"c.asm", kOrg + "\tnop\n\t.endm\n"}}, p1(at(3, ".endm without .macro")), ""},
    {"EndrWithoutRept", {{"c.asm", kOrg + "\t.endr\n"}}, p1(at(2, ".endr without .rept")), ""},
    {"UnterminatedMacro", {{"c.asm", kOrg + "\tnop\n\t.macro m\n\tnop\n"}}, p1(at(3, ".macro without .endm")),
     "c.asm:3:2: error: .macro without .endm: the block opened here is still open at the end of its file"},
    {"UnterminatedRept", {{"c.asm", kOrg + "\t.rept 2\n\tnop\n"}}, p1(at(2, ".rept without .endr")), ""},
    {"UnterminatedAtTheEndOfAnInclude",
     {{"c.asm", kOrg + "\tinclude \"m.inc\"\n\t.endm\n"}, {"m.inc", "\tnop\n\t.macro m\n\tnop\n"}},
     p1("[m.inc line 2] Error: .macro without .endm\n" + at(3, ".endm without .macro")), ""},
    {"UnterminatedReptInAMacro", {{"c.asm", kOrg + "\t.macro m\n\t.rept 2\n\t.endm\n\tm\n"}},
     p1("[line 3, in macro 'm' called at line 5] Error: .rept without .endr\n"), ""},
    {"EndmInsideAnIf", {{"c.asm", kOrg + "\t.macro m\n\tnop\n\t.if 1\n\t.endm\n\t.endif\n\tm\n"}},
     p1(report(4, 38) + at(6, ".endif without .if")), ""},
    {"EndifOfABlockOutsideTheBody", {{"c.asm", kOrg + "\t.if 1\n\t.macro m\n\t.endif\n\t.endm\n\t.endif\n"}},
     p1(at(4, ".endif without .if")), ""},
    {"MacroInsideAMacro", {{"c.asm", kOrg + "\t.macro m\n\t.macro n\n\t.endm\n\t.endm\n"}},
     p1(at(3, ".macro inside a macro's body") + at(5, ".endm without .macro")), ""},
    {"DuplicateMacro", {{"c.asm", kOrg + kOne + kOne}}, p1(at(5, "duplicate macro")), ""},
    {"MacroNamedAsALabelAbove", {{"c.asm", kOrg + "put:\tnop\n" + kPut}}, p1(at(3, "name is both a macro and a label")),
     ""},
    {"LabelNamedAsAMacroAbove", {{"c.asm", kOrg + kPut + "put:\tnop\n"}}, p1(at(5, "name is both a macro and a label")), ""},
    {"EquNamedAsAMacroAbove", {{"c.asm", kOrg + kPut + "put = 3\n"}}, p1(at(5, "name is both a macro and a label")), ""},
    {"MacroNamedAsAMnemonic", {{"c.asm", kOrg + "\t.macro LDA v\n\t.endm\n"}}, p1(at(2, "bad macro definition")), ""},
    {"MacroNamedAsAPseudoOperation", {{"c.asm", kOrg + "\t.macro org\n\t.endm\n"}}, p1(at(2, "bad macro definition")), ""},
    {"MacroWithoutAName", {{"c.asm", kOrg + "\t.macro\n\t.endm\n"}}, p1(at(2, "bad macro definition")), ""},
    {"ParametersNotNames", {{"c.asm", kOrg + "\t.macro m a,,b\n\t.endm\n\t.macro n 1x\n\t.endm\n"}},
     p1(at(2, "bad macro definition") + at(4, "bad macro definition")), ""},
    {"AParameterTwice", {{"c.asm", kOrg + "\t.macro m v, v\n\t.endm\n"}}, p1(at(2, "bad macro definition")), ""},
    {"AMacroUsedBeforeItsDefinition", {{"c.asm", kOrg + "\tput 1, 2\n" + kPut}}, p1(report(2, 9)), ""},
    {"RepeatOfMinusOne", {{"c.asm", kOrg + "\t.rept -1\n\tnop\n\t.endr\n"}}, p1(at(2, "repeat count out of range")),
     "c.asm:2:8: error: repeat count out of range: value -1 is outside 0 to 16777216"},
    {"RepeatOfTwoToThe31", {{"c.asm", kOrg + "\t.rept 2147483648\n\tnop\n\t.endr\n"}},
     p1(at(2, "repeat count out of range")), ""},
    {"RepeatCountBelow", {{"c.asm", kOrg + "\t.rept later\n\tnop\n\t.endr\nlater:\n"}},
     p1(at(2, "repeat count has no value when read")), ""},
    {"RepeatWithoutCount", {{"c.asm", kOrg + "\t.rept\n\tnop\n\t.endr\n"}}, p1(report(2, 29)), ""},
    {"RepeatPastTheAddressSpace", {{"c.asm", kOrg + "\t.rept 16777216\n\tdc.b 0, 0\n\t.endr\n\tnop\n"}},
     p1(at(4, "repeat does not fit the address space") + "Assembly aborted\n"), ""},
    {"RepeatsOfNothingWithoutEnd",
     {{"c.asm", kOrg + "\t.rept 16777216\n\t.rept 16777216\n\t; nothing\n\t.endr\n\t.endr\n"}},
     p1("[line 4, in repetition 16777211 of 16777216 at line 3, in repetition 2 of 16777216 at line 2] Error: too many "
        "lines expanded\nAssembly aborted\n"),
     ""},
    {"ALineTooLongOnceItsArgumentIsIn",
     {{"c.asm", kOrg + "\t.macro m v\n\tdc.b \\v, \\v, \\v, \\v\n\t.endm\n\tm " + kLong + "\n"}},
     p1("[line 3, in macro 'm' called at line 5] Error: line too long after its arguments are put in\n"), ""},
    {"LabelledDirectives", {{"c.asm", kOrg + "x:\t.macro m\n\t.endm\ny:\t.rept 1\n\t.endr\n"}},
     p1(report(2, 36) + report(4, 36)), ""},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class MacroFaults : public ::testing::TestWithParam<FaultCase> {};

// Compares the whole console text, so a report too many, one missing or one in another order fails
// the row. Only rows with a text in explained run a second time with "explain".
TEST_P(MacroFaults, AreReportedWhereTheyStand) {
    const FaultCase& c = GetParam();
    Workspace ws;
    for (const auto& f : c.files) ws.put(f.first, f.second);
    testutil::RunResult r = ws.quelm({"c.asm", "object"});
    EXPECT_EQ(r.out, asmtest::kBanner + c.console);
    EXPECT_EQ(r.exitCode, 1);
    if (c.explained.empty()) return;
    testutil::RunResult e = ws.quelmOnce({"c.asm", "object", "explain"});
    // Only the first line is compared, since the source line and the notes may follow. If there is
    // no line end, find gives npos and substr takes the whole text.
    EXPECT_EQ(e.err.substr(0, e.err.find('\n')), c.explained);
}

INSTANTIATE_TEST_SUITE_P(Macros, MacroFaults, ::testing::ValuesIn(kFaults), testutil::CaseName());

// With "explain" an error in an expansion is followed by a note for each
// call it stands in, innermost first, at the macro's name in the call line.
TEST(Macros, ExplainNamesTheCalls) {
    Workspace ws;
    ws.put("c.asm", kOrg + "\t.macro inner v\n\tdc.b \\v\n\t.endm\n\t.macro outer\n\t  inner 300\n\t.endm\n\t.rept 2\n"
                           "\touter\n\t.endr\n");
    testutil::RunResult e = ws.quelmOnce({"c.asm", "object", "explain"});
    // Column 7 is the argument's place in "\tdc.b \v": the tab is column 1, dc.b takes 2 to 5 and
    // the blank is 6.
    const std::string first = "c.asm:3:7: error: ";
    ASSERT_EQ(e.err.substr(0, first.size()), first) << e.err;
    // The line shown is the expanded one, with 300 in place of \v, although the place given is
    // that of the body's line.
    EXPECT_NE(e.err.find("\tdc.b 300\n"), std::string::npos) << e.err;
    EXPECT_NE(e.err.find("c.asm:6:4: note: in the expansion of macro 'inner'\n"
                         "c.asm:9:2: note: in the expansion of macro 'outer'\n"
                         "c.asm:8:2: note: in repetition 1 of 2\n"),
              std::string::npos)
        << e.err;
}

// 100,000 repeats nested inside one another end at the limit, at once; as
// many macro calls in a row go through.
TEST(Macros, HostileNestingEndsAtTheLimit) {
    std::string opened, closed;
    for (int i = 0; i < 100000; ++i) {
        opened += "\t.rept 1\n";
        closed += "\t.endr\n";
    }
    Workspace ws;
    ws.put("c.asm", kOrg + opened + "\tnop\n" + closed);
    EXPECT_EQ(ws.quelmOnce({"c.asm", "object"}).out, asmtest::failedPass1(at(34, "repeats nested too deeply") +
                                                                          "Assembly aborted\n"));
    // Each call is finished before the next begins, so the depth never passes one. This shows that
    // the limit is on nesting and not on the number of calls; every call places one byte 1.
    std::string calls = kOne;
    for (int i = 0; i < 100000; ++i) calls += "\tone 1\n";
    ws.put("c.asm", kOrg + calls);
    EXPECT_EQ(ws.quelmOnce({"c.asm", "object"}).out, asmtest::cleanRun());
    EXPECT_EQ(ws.read("c.obj"), std::string(100000, '\1'));
}

// The listing shows each expanded line after the call, marked with "+"
// between the bytes and the text, and each repetition; the addresses run on.
TEST(Macros, ListingMarksExpandedLines) {
    Workspace ws;
    ws.put("c.asm", kOrg + kOne + "start:\tone 1\n\t.rept 2\n\tnop\n\t.endr\n\tnop\n");
    ASSERT_EQ(ws.quelm({"c.asm", "object", "list"}).out, asmtest::cleanRun());
    // Lines that place nothing have a blank address, except the call line, whose label start gives
    // it one. The body of the .rept is listed once as written, without a mark, and then once for
    // each repetition with "+". For dc.b the bytes come on a row of their own behind the text,
    // while nop has them on the same row.
    EXPECT_EQ(ws.read("c.lis"),
              "                \torg $808000\n"
              "                \t.macro one v\n"
              "                \tdc.b \\v\n"
              "                \t.endm\n"
              "808000          start:\tone 1\n"
              "               +\tdc.b 1\n"
              "808000 01\n"
              "                \t.rept 2\n"
              "                \tnop\n"
              "                \t.endr\n"
              "808001 ea      +\tnop\n"
              "808002 ea      +\tnop\n"
              "808003 ea       \tnop\n");
}

// The labels file names a macro's locals by the expansion they stand in.
TEST(Macros, LocalsOfExpansionsInTheLabelsFile) {
    Workspace ws;
    ws.put("c.asm", kOrg + kWait + "reset:\twait\n\twait\n");
    ASSERT_EQ(ws.quelm({"c.asm", "object", "labels"}).out, asmtest::cleanRun());
    // The number behind the macro's name tells the two @w apart. The first shares its address with
    // reset, and the second is three bytes on, the length of one expansion.
    EXPECT_EQ(ws.read("c.lab"), "reset equ $808000\nwait.1@w equ $808000\nwait.2@w equ $808003\n");
}

}  // namespace

namespace {

// The debug file points a line of an expansion at its body's line, marked
// as a macro line with the number of expansions around it, as ld65 does;
// the lines of the file stay plain, and each call's line (one inside a body
// too) comes before the lines of its expansion.
TEST(Macros, DebugFileLinesOfExpansions) {
    Workspace ws;
    ws.put("c.asm", kOrg + "\t.macro two v\n\tdc.b \\v\n\tnop\n\t.endm\n\t.macro four\n\ttwo 1\n\t.endm\nstart\n"
                           "\ttwo 1\n\tfour\n\t.rept 1\n\tnop\n\t.endr\n\tnop\n");
    ASSERT_EQ(ws.quelm({"c.asm", "sfc", "dbg"}).out, asmtest::cleanRun());
    std::string lines;
    const std::string dbg = ws.read("c.dbg");
    // Group 1 is the line number and group 3 the count of expansions, which is present only on
    // macro lines. The span is optional, so lines without one are gathered as well.
    static const std::regex line(R"(line\tid=\d+,file=0,line=(\d+)(,type=2,count=(\d+))?(,span=\d+)?\n)");
    for (auto it = std::sregex_iterator(dbg.begin(), dbg.end(), line); it != std::sregex_iterator(); ++it)
        lines += (*it)[1].str() + ((*it)[3].matched ? "x" + (*it)[3].str() : "") + " ";
    EXPECT_EQ(lines, "9 10 3x1 4x1 11 7x1 3x2 4x2 13x1 15 ") << dbg;
}

}  // namespace

namespace {

// explain's warnings work on the lines of expansions too, with the notes of
// the calls behind them.
TEST(Macros, ExplainWarnsInsideExpansions) {
    Workspace ws;
    ws.put("c.asm", kOrg + "\t.macro add v\n\tadc #\\v\n\t.endm\n\trep #$20\n\tadd 64\n\t.rept 1\n\tlda #1\n\t.endr\n");
    testutil::RunResult e = ws.quelmOnce({"c.asm", "object", "explain"});
    // Warnings go to the error stream only: the console output stays that of a clean run.
    EXPECT_EQ(e.out, asmtest::cleanRun());
    EXPECT_NE(e.err.find("c.asm:3:2: warning: the accumulator is 16 bits here (rep #$20 at line 5); 'adc #64' has an "
                         "8-bit immediate: 'adc.w #64'\n\tadc #64\n\t^\nc.asm:6:2: note: in the expansion of macro 'add'\n"),
              std::string::npos)
        << e.err;
    EXPECT_NE(e.err.find("c.asm:8:2: warning: the accumulator is 16 bits here"), std::string::npos) << e.err;
    EXPECT_NE(e.err.find("\nc.asm:7:2: note: in repetition 1 of 1\n"), std::string::npos) << e.err;
}

}  // namespace
