// Whole standard error of "explain" for cases whose exact text a careless
// change could lose without any other test noticing: "public" inside an
// operand, a file included twice whose second inclusion has a fault of its
// own, an output that would replace an input, and code past the end of the
// address space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asmtest.h"
#include "testutil.h"

namespace {

using asmtest::Workspace;

struct Pin {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // game.asm first
    std::vector<std::string> args;
    std::string out;  // standard output behind the banner
    std::string err;  // the whole of standard error
    int exitCode;
};

class ExplainPins : public testing::TestWithParam<Pin> {};

TEST_P(ExplainPins, StandardOutputAndErrorAreExactlyThese) {
    const Pin& p = GetParam();
    Workspace ws;
    for (const auto& f : p.files) ws.put(f.first, f.second);
    const testutil::RunResult r = ws.quelmOnce(p.args);
    EXPECT_EQ(r.out, testutil::quelmBanner + p.out);
    EXPECT_EQ(r.err, p.err);
    EXPECT_EQ(r.exitCode, p.exitCode);
    // Without "explain" standard output is the same and standard error empty.
    std::vector<std::string> plain;
    for (const std::string& a : p.args)
        if (a != "explain") plain.push_back(a);
    const testutil::RunResult q = ws.quelmOnce(plain);
    EXPECT_EQ(q.out, r.out);
    EXPECT_EQ(q.err, "");
}

const Pin pins[] = {
    // "public" prefixes a label only: in an operand it is a name like any
    // other, and no such name is defined (a reader that took the word as
    // the prefix would read the number after it).
    {"PublicInsideOperands",
     {{"game.asm", "\torg $808000\n\tlda public 1\n\tlda #public 12\n\tdc.w 3+public 1\n"}},
     {"game.asm", "explain"},
     "Pass 1\n[line 2] Error: bad operand\n[line 3] Error: bad operand\n[line 4] Error: bad constant data\n",
     "game.asm:2:13: error: bad operand: unexpected '1'\n\tlda public 1\n\t           ^\n"
     "game.asm:3:14: error: bad operand: unexpected '1'\n\tlda #public 12\n\t            ^\n"
     "game.asm:4:16: error: bad constant data: unexpected '1'\n\tdc.w 3+public 1\n\t              ^\n",
     1},
    // The same line of a file included twice, with a fault of another kind
    // each time: each inclusion's report has its own note.
    {"AFileIncludedTwice",
     {{"game.asm", "\torg $808000\n\tinclude \"inc.asm\"\nval equ 300\n\tinclude \"inc.asm\"\n"},
      {"inc.asm", "\tlda.b #val\n"}},
     {"game.asm", "explain"},
     "Pass 1\nPass 2\n[inc.asm line 1] Error: bad operand\n[inc.asm line 1] Error: operand overflow\n",
     "inc.asm:1:9: error: bad operand: no such symbol 'val' yet: its equ on game.asm:3 comes later\n"
     "\tlda.b #val\n\t       ^\n"
     "inc.asm:1:9: error: operand overflow: value 300 ($12C) is outside -128 to 255\n\tlda.b #val\n\t       ^\n",
     1},
    // An output that would replace the source: standard error names it.
    {"AnOutputThatIsAnInput",
     {{"game.lis", "\torg $808000\n\tnop\n"}},
     {"game.lis", "list", "explain"},
     "Pass 1\nError: output file game.lis is an input file\n",
     "quelm: error: output file is an input file 'game.lis'\n",
     1},
    // Code that runs past $FFFFFF, the end of the address space: said once,
    // for the first line whose bytes go past it (here the one that also
    // crosses the end of bank $FF); the line that ends right at $FFFFFF and
    // the lines behind the first are not.
    {"CodePastTheEndOfTheAddressSpace",
     {{"game.asm", "\torg $ff8000\n\tpad $fffffa\n\tlda $1234\n\tlda $1234\n\tlda $1234\n\tnop\n\tnop\n"}},
     {"game.asm", "explain"},
     "Pass 1\nPass 2\n",
     "game.asm:5:2: warning: the 3 bytes from $1008000 go past $FFFFFF, the end of the address space: the console "
     "cannot reach them\n\tlda $1234\n\t^\n",
     0},
    {"CodeAcrossTheEndOfTheAddressSpace",
     {{"game.asm", "\torg $ff8000\n\tpad $fffffe\n\tlda $1234\n\tnop\n"}},
     {"game.asm", "explain"},
     "Pass 1\nPass 2\n",
     "game.asm:3:2: warning: the 3 bytes from $FFFFFE run across the end of bank $FF at $FFFFFF\n\tlda $1234\n\t^\n"
     "game.asm:3:2: warning: the 3 bytes from $FFFFFE go past $FFFFFF, the end of the address space: the console "
     "cannot reach them\n\tlda $1234\n\t^\n",
     0},
};

INSTANTIATE_TEST_SUITE_P(Pins, ExplainPins, testing::ValuesIn(pins), testutil::CaseName());

}  // namespace
