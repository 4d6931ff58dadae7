// The option "explain": each error and warning also on standard error as
// FILE:LINE:COLUMN: error: TEXT, the source line and a caret under the
// column; the warnings that only "explain" gives; nothing of it without the
// option. Columns, definition places and branch distances are compared with
// what 64tass reports for the same lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "asmtest.h"

namespace {

using asmtest::Workspace;
using Files = std::vector<std::pair<std::string, std::string>>;

// Line `number` (from 1) of `text`, without its line feed.
std::string lineOf(const std::string& text, long number) {
    std::istringstream in(text);
    std::string line;
    for (long i = 0; i < number && std::getline(in, line); ++i) {}
    return line;
}

// The caret line under byte column `column` of `line`: tabs where the line
// has tabs, so that the caret stands under the character wherever tabs stop.
std::string caretUnder(const std::string& line, long column) {
    std::string caret;
    for (long i = 0; i + 1 < column; ++i) caret += (i < static_cast<long>(line.size()) && line[i] == '\t') ? '\t' : ' ';
    return caret + "^";
}

struct Place {
    std::string file;
    long line = 0;
    long column = 0;
};

// FILE, LINE and COLUMN of a "FILE:LINE:COLUMN: ..." line.
Place placeOf(const std::string& headline) {
    Place p;
    size_t a = headline.find(':');
    size_t b = headline.find(':', a + 1);
    p.file = headline.substr(0, a);
    p.line = std::strtol(headline.c_str() + a + 1, nullptr, 10);
    p.column = std::strtol(headline.c_str() + b + 1, nullptr, 10);
    return p;
}

// The whole diagnostic for a headline: the line itself, the source line it
// names and the caret.
std::string diagnostic(const Files& files, const std::string& headline) {
    Place p = placeOf(headline);
    for (const auto& f : files)
        if (f.first == p.file) {
            std::string line = lineOf(f.second, p.line);
            return headline + "\n" + line + "\n" + caretUnder(line, p.column) + "\n";
        }
    ADD_FAILURE() << "no file " << p.file << " for " << headline;
    return "";
}

struct ExplainCase {
    Files files;                         // the first is the source, t.asm
    std::vector<std::string> headlines;  // every diagnostic's first line, in order
};

const std::string kOrg = "\torg $8000\n";

// "0,0,...": `count` zero bytes of constant data.
std::string zeros(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += i ? ",0" : "0";
    return out;
}

ExplainCase one(const std::string& source, const std::string& headline) {
    return {{{"t.asm", kOrg + source}}, {headline}};
}

void runCases(const std::vector<ExplainCase>& cases) {
    for (const ExplainCase& c : cases) {
        SCOPED_TRACE(c.files[0].second);
        Workspace ws;
        for (const auto& f : c.files) ws.put(f.first, f.second);
        testutil::RunResult quiet = ws.quelmOnce({"t.asm", "object"});
        EXPECT_EQ(quiet.err, "") << "nothing on standard error without explain";
        testutil::RunResult r = ws.quelm({"t.asm", "object", "explain"});
        std::string expected;
        for (const std::string& h : c.headlines) expected += diagnostic(c.files, h);
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(r.out, quiet.out);
        EXPECT_EQ(r.exitCode, quiet.exitCode);
    }
}

TEST(Explain, NamesWhatTheErrorIsAbout) {
    runCases({
        // Names and symbols.
        one("Player\tnop\n\tlda Plyer\n", "t.asm:3:6: error: bad operand: no such symbol 'Plyer'; did you mean 'Player'?"),
        one("Player\tnop\n\tlda.w #player+2\n",
            "t.asm:3:9: error: bad operand: no such symbol 'player'; did you mean 'Player'?"),
        one("Player\tnop\n\tlda Zebra\n", "t.asm:3:6: error: bad operand: no such symbol 'Zebra'"),
        // Three edits away, or the same name behind a prefix: no suggestion.
        one("abcdef\tnop\n\tjmp abcxyz\n", "t.asm:3:6: error: bad operand: no such symbol 'abcxyz'"),
        one("abcstart:\tnop\n\tjmp start\n", "t.asm:3:6: error: bad operand: no such symbol 'start'"),
        one("\tlda #Size\nSize\tequ 4\n",
            "t.asm:2:7: error: bad operand: no such symbol 'Size' yet: its equ on t.asm:3 comes later"),
        one("\tdc.w 1, Missing\n", "t.asm:2:10: error: bad constant data: no such symbol 'Missing'"),
        one("x\tequ 1 + -Missing\n", "t.asm:2:12: error: bad expression: no such symbol 'Missing'"),
        one("Start\tnop\n\n  Start: nop\n", "t.asm:4:3: error: duplicate symbol: 'Start', first defined at t.asm:2"),
        one("Start\tnop\nStart\tequ 5\n", "t.asm:3:1: error: duplicate symbol: 'Start', first defined at t.asm:2"),
        {{{"t.asm", kOrg + "\tinclude \"lib/defs.inc\"\nloop\tnop\n"}, {"lib/defs.inc", "\n\tnop\nloop\tnop\n"}},
         {"t.asm:3:1: error: duplicate symbol: 'loop', first defined at lib/defs.inc:3"}},
        one("9loop\tnop\n", "t.asm:2:1: error: illegal label: a name cannot start with a digit"),
        one("\tlda #1 x\n", "t.asm:2:9: error: expected comment or newline: unexpected 'x'"),
        one("loop: 12\n", "t.asm:2:7: error: garbled line: '12' is neither an instruction nor a pseudo-operation"),
        // Operands.
        one("\tlda.q $10\n", "t.asm:2:5: error: bad size specifier: '.q', not .b, .w or .l"),
        one("\trts.w\n", "t.asm:2:5: error: size specifier not required: '.w' cannot stand with this form"),
        one("\tlda.l #5\n", "t.asm:2:5: error: incorrect size specifier: '.l' cannot stand with this form"),
        // Behind a label the same detail, at the same part of the instruction.
        one("start:  lda.l #5\n", "t.asm:2:12: error: incorrect size specifier: '.l' cannot stand with this form"),
        one("start:  rts.w\n", "t.asm:2:12: error: size specifier not required: '.w' cannot stand with this form"),
        one("start:  jml far\nfar:\tnop\n",
            "t.asm:2:13: error: incorrect addressing mode: 'jml' has no form E; its forms: (E) with .w; a long jump "
            "to an address is 'jmp.l far'"),
        one("start:  brk\n",
            "t.asm:2:9: error: incorrect addressing mode: 'brk' has no form no operand; its forms: #E"),
        one("start:  stx $10,x\n",
            "t.asm:2:13: error: incorrect addressing mode: 'stx' has no form E,X; its forms: E, E with .b, E,Y"),
        one("start:  bne far\n\tdc.b " + zeros(128) + "\nfar\tnop\n",
            "t.asm:2:13: error: out of range relative offset: distance 128, allowed -128 to 127"),
        one("\tlda $10, z\n", "t.asm:2:11: error: bad index: 'z' is not an index this form takes"),
        one("\tlda ($10),y)\n", "t.asm:2:13: error: expected comment or newline: unexpected ')'"),
        one("\tlda ($10\n", "t.asm:2:10: error: bad operand: unexpected the end of the line"),
        one("\tlda (3,s),x\n", "t.asm:2:12: error: bad operand: unexpected 'x'"),
        one("\tlda $ 12\n", "t.asm:2:6: error: bad operand: '$' without hexadecimal digits"),
        one("\tlda #%2\n", "t.asm:2:7: error: bad operand: '%' without binary digits"),
        one("\tlda 4294967296\n", "t.asm:2:6: error: bad operand: the constant does not fit in 32 bits"),
        one("\tlda #1+\n", "t.asm:2:9: error: bad operand: a number or a name is expected, not the end of the line"),
        one("\tlda 'ab'\n", "t.asm:2:6: error: bad operand: a character constant is one character between single quotes, as 'A'"),
        one("\tdc.b 1,,2\n", "t.asm:2:9: error: bad constant data: a number or a name is expected, not ','"),
        one("\tdc.w 8/0\n", "t.asm:2:9: error: bad constant data: division by zero"),
        // The encoder: the value and its range, the branch distance, the forms.
        one("\tlda #$123\n", "t.asm:2:7: error: operand overflow: value 291 ($123) is outside -128 to 255; "
                                  "the form with a 16-bit immediate is 'lda.w'"),
        one("\tlda.b -129\n", "t.asm:2:8: error: operand overflow: value -129 is outside -128 to 255"),
        one("\tlda $7E0010\n", "t.asm:2:6: error: operand overflow: value 8257552 ($7E0010) is outside -32768 to 65535; "
                                  "$7E0010 lies in bank $7E, not in the bank of this line: the long form is 'lda.l'"),
        one("\tdc.w 70000\n", "t.asm:2:7: error: constant data out of range: value 70000 ($11170) is outside -32768 to 65535"),
        one("\tdc.b 1, 2,  -200\n", "t.asm:2:14: error: constant data out of range: value -200 is outside -128 to 255"),
        one("\tdc.b \"\\\"x\", 300\n",
            "t.asm:2:14: error: constant data out of range: value 300 ($12C) is outside -128 to 255"),
        one("\tdc.b \"\\\",\", 300\n",  // the escaped quote does not end the string before its ","
            "t.asm:2:14: error: constant data out of range: value 300 ($12C) is outside -128 to 255"),
        one("\tbne far\n\tdc.b " + zeros(127) + "\n\tdc.b 0\nfar\tnop\n",
            "t.asm:2:6: error: out of range relative offset: distance 128, allowed -128 to 127"),
        {{{"t.asm", kOrg + "back\tnop\n\tincbin \"big.bin\"\n\tbrl back\n"}, {"big.bin", std::string(40000, 'b')}},
         {"t.asm:3:2: warning: the 40000 bytes from $008001 run across the end of bank $00 at $00FFFF",
          "t.asm:4:6: error: out of range relative offset: distance -72772, allowed -32768 to 32767"}},
        one("\tjmp ($1234)\n",
            "t.asm:2:6: error: incorrect addressing mode: 'jmp' has no form (E); its forms: E, (E) with .w, (E),X, E with .l"),
        one("\tbra #1\n", "t.asm:2:6: error: incorrect addressing mode: 'bra' takes a target address (E), not #E"),
        one("\tbrk\n", "t.asm:2:2: error: incorrect addressing mode: 'brk' has no form no operand; its forms: #E"),
        // Pseudo-operations.
        one("\torg $9000\n", "t.asm:2:2: error: org already defined"),
        {{{"t.asm", "\torg $1234\n"}}, {"t.asm:1:6: error: illegal value for org: $001234 lies in the lower half of its bank; the image is at offsets $8000 to $FFFF"}},
        {{{"t.asm", "\torg $FFFFFFFF\n"}}, {"t.asm:1:6: error: org cannot be negative: $FFFFFFFF is negative"}},
        {{{"t.asm", "\torg label\n"}}, {"t.asm:1:6: error: illegal value for org: 'label' has no value here: the address names only constants, "
                                    "labels above it and equ names above it whose values are known there"}},
        {{{"t.asm", "start\tnop\n\torg $8000\n"}}, {"t.asm:1:1: error: attempt to define label before org has been set: 'start'"}},
        {{{"t.asm", "\n  dc.b 1\n"}}, {"t.asm:2:3: error: attempt to define code before org has been set"}},
        {{{"t.asm", "here\torg $8000\n"}}, {"t.asm:1:1: error: cannot label org statement: 'here'"}},
        one("\tequ 5\n", "t.asm:2:2: error: no label for equ"),
        one("\tdc.b \"abc\n", "t.asm:2:7: error: string not terminated: no closing '\"' on the line"),
        one("\tinclude \"abc\n", "t.asm:2:10: error: string not terminated: no closing '\"' on the line"),
        // Two double quotes open a text whose first character is the second
        // one: the line has no closing quote, as the handler reads it.
        one("\tdc.b \"\"\n", "t.asm:2:7: error: string not terminated: a string cannot be empty: the '\"' behind "
                             "the opening one is its first character, and no closing '\"' follows on the line"),
        one("\tdc.b 1, \"\", 2\n", "t.asm:2:10: error: string not terminated: a string cannot be empty: the '\"' "
                                  "behind the opening one is its first character, and no closing '\"' follows on the line"),
        one("\tinclude \"\"\n", "t.asm:2:10: error: string not terminated: a file name cannot be empty: the '\"' "
                                "behind the opening one is its first character, and no closing '\"' follows on the line"),
        one("\tinclude defs.inc\n", "t.asm:2:10: error: bad string: a file name between double quotes is expected, not 'd'"),
        one("\tinclude \"lib/none.inc\"\n", "t.asm:2:10: error: file not found: 'lib/none.inc'"),
        one("\tincbin  \"gfx/font.bin\" ; the font\n", "t.asm:2:10: error: file not found: 'gfx/font.bin'"),
        one("\tnop\n\tpad $8000\n",
            "t.asm:3:6: error: attempt to pad backwards: target $008000 is behind the program counter $008001"),
        one("\tpad $17000\n", "t.asm:2:6: error: illegal pad: $017000 lies in the lower half of its bank; the image is at offsets $8000 to $FFFF"),
        one("\tpad end\n", "t.asm:2:6: error: illegal pad: 'end' has no value here: the address names only constants, labels "
                                 "above it and equ names above it whose values are known there"),
    });
}

TEST(Explain, ErrorsInIncludedFilesAndOnIncludeLines) {
    Files nine;
    nine.push_back({"t.asm", kOrg + "\tinclude \"i1.inc\"\n"});
    for (int i = 1; i <= 8; ++i)
        nine.push_back({"i" + std::to_string(i) + ".inc", "\tinclude \"i" + std::to_string(i + 1) + ".inc\"\n"});
    nine.push_back({"i9.inc", "\tnop\n"});
    runCases({
        // The file is named as opened: the main source as given, an include
        // with its folder; the line is the one the report gives.
        {{{"t.asm", kOrg + "\n\tinclude \"sub/a.inc\"\n\tlda Nothing\n"}, {"sub/a.inc", "\tnop\n\tlda #$1FF\n"}},
         {"sub/a.inc:2:7: error: operand overflow: value 511 ($1FF) is outside -128 to 255; the form with a 16-bit "
          "immediate is 'lda.w'",
          "t.asm:4:6: error: bad operand: no such symbol 'Nothing'"}},
        // Text after the name: the include line itself is named, in the file
        // that holds it.
        {{{"t.asm", kOrg + "\tinclude \"a.inc\"\n"}, {"a.inc", "\n\tinclude \"b.inc\" x\n"}, {"b.inc", "\tnop\n"}},
         {"a.inc:2:18: error: expected comment or newline: unexpected 'x'"}},
        // Found beside the including file: named by the path it was opened by.
        {{{"t.asm", kOrg + "\tinclude \"lib/a.inc\"\n"}, {"lib/a.inc", "\tinclude \"b.inc\"\n"}, {"lib/b.inc", "\tlda.b 256\n"}},
         {"lib/b.inc:1:8: error: operand overflow: value 256 ($100) is outside -128 to 255"}},
        {{{"t.asm", kOrg + "\tinclude \"lib/a.inc\"\n"}, {"lib/a.inc", "\n\tincbin \"font.bin\"\n"}},
         {"lib/a.inc:2:9: error: file not found: 'font.bin' (nor 'lib/font.bin')"}},
        {nine, {"i8.inc:1:10: error: include files nested too deeply: 'i9.inc' would open level 9 of at most 8"}},
    });
}

// The forms of lda, as the explanation lists them.
const std::string kLdaForms =
    "#E, #E with .w, E, E,X, E,Y with .w, E with .l, E,X with .l, E with .b, E,X with .b, (E), (E,X), (E),Y, "
    "[E], [E],Y, E,S, (E,S),Y";

std::string takenAsLabel(const std::string& place, const std::string& word, const std::string& meant) {
    return place + ": warning: '" + word + "' is taken as a label; did you mean the instruction '" + meant + "'?";
}

std::string notAnInstruction(const std::string& place, const std::string& word, const std::string& meant) {
    return place + ": error: garbled line: '" + word + "' is neither an instruction nor a pseudo-operation; did you mean " +
           meant + "?";
}

// What a user of another assembler, or a slip of the keyboard, writes for an
// instruction: each line is named once, at the word it is about.
TEST(Explain, WordsMeantAsInstructions) {
    runCases({
        // A word alone where instructions stand: a label that places nothing.
        one("\txec\n\tnop\n", takenAsLabel("t.asm:2:2", "xec", "xce")),
        one("  sie ; interrupts off\n", takenAsLabel("t.asm:2:3", "sie", "sei")),
        one("\trst\n", takenAsLabel("t.asm:2:2", "rst", "rts")),
        one("\tnap\n", takenAsLabel("t.asm:2:2", "nap", "nop")),
        one("\tcl\n", takenAsLabel("t.asm:2:2", "cl", "clc")),
        one("\tXCE1\n", takenAsLabel("t.asm:2:2", "XCE1", "xce")),
        {{{"t.asm", kOrg + "\tinclude \"lib/a.inc\"\n"}, {"lib/a.inc", "\n   ina\n"}},
         {takenAsLabel("lib/a.inc:2:4", "ina", "inc")}},
        // The other assemblers' names of instructions without an operand.
        {{{"t.asm", kOrg + "\tdea\n\thlt\n\tswa\n\ttad\n\ttas\n\ttda\n\ttsa\n"}},
         {takenAsLabel("t.asm:2:2", "dea", "dec"), takenAsLabel("t.asm:3:2", "hlt", "stp"),
          takenAsLabel("t.asm:4:2", "swa", "xba"), takenAsLabel("t.asm:5:2", "tad", "tcd"),
          takenAsLabel("t.asm:6:2", "tas", "tcs"), takenAsLabel("t.asm:7:2", "tda", "tdc"),
          takenAsLabel("t.asm:8:2", "tsa", "tsc")}},
        // Labels as labels are written: in the first column, with a colon,
        // public; and words close only to instructions that need an operand.
        {{{"t.asm", kOrg + "xec\n\txce:\n\tpublic sie\n\tcpa\n\tbge\n\tdb\n\tloop\n\tand_\n"}}, {}},
        // A first word that is no instruction, with a size or an operand behind it.
        one("\tlad.b #$80\n", notAnInstruction("t.asm:2:2", "lad", "the instruction 'lda'")),
        one("\tlad #$80\n", notAnInstruction("t.asm:2:2", "lad", "the instruction 'lda'")),
        one("loop  lad #$80\n", notAnInstruction("t.asm:2:7", "lad", "the instruction 'lda'")),
        one("\tcpa #1\n", notAnInstruction("t.asm:2:2", "cpa", "the instruction 'cmp'")),
        one("back bge back\n", notAnInstruction("t.asm:2:6", "bge", "the instruction 'bcs'")),
        one("\tblt $8000\n", notAnInstruction("t.asm:2:2", "blt", "the instruction 'bcc'")),
        one("\tdb 96\n", notAnInstruction("t.asm:2:2", "db", "the pseudo-operation 'dc.b'")),
        one("\tdw 1\n", notAnInstruction("t.asm:2:2", "dw", "the pseudo-operation 'dc.w'")),
        one("\tdl 1\n", notAnInstruction("t.asm:2:2", "dl", "the pseudo-operation 'dc.l'")),
        one("lad: #1\n", "t.asm:2:6: error: garbled line: '#1' is neither an instruction nor a pseudo-operation"),
        // The accumulator written as the other assemblers write it.
        {{{"t.asm", kOrg + "\tlsr a\n\tasl A ; twice\n\tinc  a\n\tdec a\n\trol a\n\tror a\n"}},
         {"t.asm:2:6: error: bad operand: no such symbol 'a'; the accumulator form is written without an operand: 'lsr'",
          "t.asm:3:6: error: bad operand: no such symbol 'A'; the accumulator form is written without an operand: 'asl'",
          "t.asm:4:7: error: bad operand: no such symbol 'a'; the accumulator form is written without an operand: 'inc'",
          "t.asm:5:6: error: bad operand: no such symbol 'a'; the accumulator form is written without an operand: 'dec'",
          "t.asm:6:6: error: bad operand: no such symbol 'a'; the accumulator form is written without an operand: 'rol'",
          "t.asm:7:6: error: bad operand: no such symbol 'a'; the accumulator form is written without an operand: 'ror'"}},
        {{{"t.asm", kOrg + "\tlda a\n\tlsr a,x\n\tlsr.b a\n\tlsr a+1\n"}},
         {"t.asm:2:6: error: bad operand: no such symbol 'a'", "t.asm:3:6: error: bad operand: no such symbol 'a'",
          "t.asm:4:8: error: bad operand: no such symbol 'a'", "t.asm:5:6: error: bad operand: no such symbol 'a'"}},
        one("\tlsr a\na\tequ 1\n", "t.asm:2:6: error: bad operand: no such symbol 'a' yet: its equ on t.asm:3 comes later"),
        {{{"t.asm", kOrg + "a\tequ $10\n\tlsr a\n"}}, {}},
        // A size on a form the instruction does not have.
        one("\tlda.b ($10),x\n", "t.asm:2:8: error: size specifier not required: 'lda' has no form (E),X; its forms: " + kLdaForms),
        one("\tstz.l $10,y\n", "t.asm:2:8: error: incorrect size specifier: 'stz' has no form E,Y; its forms: E, E,X, E with .b, E,X with .b"),
        one("\tinc.w [$10]\n", "t.asm:2:8: error: size specifier not required: 'inc' has no form [E]; its forms: "
                               "no operand, E, E,X, E with .b, E,X with .b"),
        one("\tlda.b\n", "t.asm:2:2: error: size specifier not required: 'lda' has no form no operand; its forms: " + kLdaForms),
        one("\tjmp.b ($10),x\n", "t.asm:2:5: error: size specifier not required: '.b' cannot stand with this form"),
        // An immediate of more than 8 bits where a 16-bit immediate exists.
        one("\tldx #$1234\n", "t.asm:2:7: error: operand overflow: value 4660 ($1234) is outside -128 to 255; the form "
                              "with a 16-bit immediate is 'ldx.w'"),
        one("\tcmp #-129\n", "t.asm:2:7: error: operand overflow: value -129 is outside -128 to 255; the form with a "
                             "16-bit immediate is 'cmp.w'"),
        one("\tldy.b #$123\n", "t.asm:2:9: error: operand overflow: value 291 ($123) is outside -128 to 255"),
        one("\tsep #$100\n", "t.asm:2:7: error: operand overflow: value 256 ($100) is outside -128 to 255"),
        one("\tcpx #70000\n", "t.asm:2:7: error: operand overflow: value 70000 ($11170) is outside -128 to 255"),
    });
}

// What users of other assemblers write is named in quelm's spelling.
TEST(Explain, OtherAssemblersSpellings) {
    const std::string far = "\tpad $18000\nfar:\tnop\n";
    runCases({
        one("\tjml there\nthere:\n", "t.asm:2:6: error: incorrect addressing mode: 'jml' has no form E; its forms: "
                                     "(E) with .w; a long jump to an address is 'jmp.l there'"),
        one("\tmvn $7e,$7f\n", "t.asm:2:10: error: bad index: '$' is not an index this form takes; a block move is "
                               "written 'mvn.w #$7E7F': one 16-bit operand, the source bank in its high byte"),
        one("\tmvp #1, #2 ; moved\n", "t.asm:2:8: error: expected comment or newline: unexpected ','; a block move "
                                      "is written 'mvp.w #$0102': one 16-bit operand, the source bank in its high byte"),
        one("\tmvn src,dst\nsrc equ 1\ndst equ 2\n",
            "t.asm:2:10: error: bad index: 'd' is not an index this form takes; a block move is written "
            "'mvn.w #(src)*256+(dst)': one 16-bit operand, the source bank in its high byte"),
        one("\tlda far,x\n" + far, "t.asm:2:6: error: operand overflow: value 98304 ($18000) is outside -32768 to "
                                   "65535; $018000 lies in bank $01, not in the bank of this line: the long form is "
                                   "'lda.l'"),
        one("\tlda far,y\n" + far, "t.asm:2:6: error: operand overflow: value 98304 ($18000) is outside -32768 to "
                                   "65535"),
        one("\t.byte 1\n", "t.asm:2:2: error: illegal label: '.byte' is written 'dc.b' here"),
        one("\t.DB 1\n", "t.asm:2:2: error: illegal label: '.DB' is written 'dc.b' here"),
        one("x\t.word 1\n", "t.asm:2:3: error: garbled line: '.word' is written 'dc.w' here"),
        one("\t.include \"a.inc\"\n", "t.asm:2:2: error: illegal label: '.include' is written 'include' here"),
        one("\t.org $8000\n", "t.asm:2:2: error: illegal label: '.org' is written 'org' here"),
        one("\t.long far\n" + far, "t.asm:2:2: error: illegal label: '.long' is written 'dc.l' here"),
    });
}

// With explain, the widths that rep, sep, .a8, .a16, .i8 and .i16 set are
// followed line by line (pass 2), and an immediate whose size disagrees is
// warned about; a jump, a return or a call leaves them unknown.
TEST(Explain, RegisterWidths) {
    runCases({
        one("\trep #$20\n\tadc #64\n\tadc.w #64\n",
            "t.asm:3:2: warning: the accumulator is 16 bits here (rep #$20 at line 2); 'adc #64' has an 8-bit "
            "immediate: 'adc.w #64'"),
        one("\tsep #$30\n\tlda.w #1 ; one\n\tlda.b #1\n",
            "t.asm:3:2: warning: the accumulator is 8 bits here (sep #$30 at line 2); 'lda.w #1' has a 16-bit "
            "immediate: 'lda.b #1'"),
        one("\trep #$10\n\tldx #2\n\tldy.w #2\n\tcpx.w #2\n",
            "t.asm:3:2: warning: the index register is 16 bits here (rep #$10 at line 2); 'ldx #2' has an 8-bit "
            "immediate: 'ldx.w #2'"),
        one("WIDE equ $30\n\trep #WIDE\n\tcmp.b #1\n",
            "t.asm:4:2: warning: the accumulator is 16 bits here (rep #WIDE at line 3); 'cmp.b #1' has an 8-bit "
            "immediate: 'cmp.w #1'"),
        one("\t.a16\n\t.i8\n\tldy #1\n\tand #$ff\n",
            "t.asm:5:2: warning: the accumulator is 16 bits here (.a16 at line 2); 'and #$ff' has an 8-bit "
            "immediate: 'and.w #$ff'"),
        {{{"t.asm", kOrg + "\tsep #$20\n\tinclude \"w.inc\"\n"}, {"w.inc", "\tora.w #1\n"}},
         {"w.inc:1:2: warning: the accumulator is 8 bits here (sep #$20 at t.asm:2); 'ora.w #1' has a 16-bit "
          "immediate: 'ora.b #1'"}},
        // Nothing is known behind a jump, a return or a call, nor before rep or sep.
        {{{"t.asm", kOrg + "\tlda #1\n\tlda.w #1\n\trep #$20\n\trts\n\tadc #1\n\tsep #$20\n\tjmp.l there\nthere:\tadc.w #1\n"}},
         {}},
    });
}

// What the explanations name assembles: the instruction for a word taken as
// a label, the form for a misspelt word, the .w form for a large immediate.
TEST(Explain, WhatIsNamedAssembles) {
    const std::vector<std::pair<std::string, std::string>> fixes = {
        {"\txec\n", "\txce\n"},         {"\tina\n", "\tinc\n"},         {"\tlad.b #$80\n", "\tlda.b #$80\n"},
        {"\tdb 96\n", "\tdc.b 96\n"},   {"\tlsr a\n", "\tlsr\n"},       {"\tldx #$1234\n", "\tldx.w #$1234\n"},
        {"\tjml there\nthere:\n", "\tjmp.l there\nthere:\n"},      {"\tmvn $7e,$7f\n", "\tmvn.w #$7E7F\n"},
        {"\tlda far,x\n\tpad $18000\nfar:\n", "\tlda.l far,x\n\tpad $18000\nfar:\n"},
        {"\t.byte 1\n", "\tdc.b 1\n"},
    };
    for (const auto& fix : fixes) {
        SCOPED_TRACE(fix.first);
        Workspace ws;
        ws.put("t.asm", kOrg + fix.second);
        testutil::RunResult r = ws.quelm({"t.asm", "object", "explain"});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, asmtest::cleanRun());
        EXPECT_FALSE(ws.read("t.obj").empty());
    }
}

// A source of `count` labels, one nop each, named so that they sort.
std::string labels(int count) {
    std::string out;
    char line[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "s%05d nop\n", i);
        out += line;
    }
    return out;
}

TEST(Explain, WarningsOnlyExplainGives) {
    std::string longName = "a_name_of_forty_characters_all_told_xxxx";
    ASSERT_EQ(longName.size(), 40u);
    runCases({
        // Bytes across the end of a bank: an instruction, constant data, a
        // binary file; ending on $xxFFFF is fine.
        {{{"t.asm", "\torg $80FFFE\n\tjmp $8000\n"}},
         {"t.asm:2:2: warning: the 3 bytes from $80FFFE run across the end of bank $80 at $80FFFF"}},
        {{{"t.asm", "\torg $80FFFE\n\tnop\n\tnop\n\tnop\n"}}, {}},
        {{{"t.asm", "\torg $80FFF0\nvectors  dc.w 1,2,3,4,5,6,7,8\n\tnop\n"}}, {}},
        {{{"t.asm", "\torg $80FFF0\nvectors  dc.w 1,2,3,4,5,6,7,8,9\n"}},
         {"t.asm:2:10: warning: the 18 bytes from $80FFF0 run across the end of bank $80 at $80FFFF"}},
        // Behind a pad the bytes of the next line are checked; a pad itself
        // goes on at the next bank and places nothing across the end.
        {{{"t.asm", "\torg $808000\n\tpad $80fffe\n\tdc.b 1,2,3\n"}},
         {"t.asm:3:2: warning: the 3 bytes from $80FFFE run across the end of bank $80 at $80FFFF"}},
        {{{"t.asm", "\torg $808000\n\tpad $80fffe\n\tdc.b 1,2\n"}}, {}},
        {{{"t.asm", "\torg $80FFF0\n\tpad $818010\n\tnop\n"}}, {}},
        {{{"t.asm", "\torg $80FFF0\n\tpad\n\tnop\n"}}, {}},
        {{{"t.asm", "\torg $808000\n\tincbin \"bank.bin\"\n\tnop\n"}, {"bank.bin", std::string(32768, 'b')}},
         {}},
        {{{"t.asm", "\torg $808000\n\tnop\n\tincbin \"two.bin\"\n"}, {"two.bin", std::string(65536, 'b')}},
         {"t.asm:3:2: warning: the 65536 bytes from $808001 run across the end of bank $80 at $80FFFF"}},
        // A long name: once, where it is first met, though used twice.
        {{{"t.asm", kOrg + "\tjmp  " + longName + "\n" + longName + ":\tnop\n"}},
         {"t.asm:2:7: warning: name '" + longName +
          "' is longer than its 32 significant characters; it is known as 'a_name_of_forty_characters_all_t'"}},
        // Inside strings and file names the characters are no names.
        {{{"t.asm", kOrg + "\tdc.b \"" + longName + "\", \"\\\"" + longName + "\"\n"}}, {}},
        {{{"t.asm", kOrg + "\tincbin \"" + longName + "\"\n"}, {longName, "b"}}, {}},
        // A string read as its handler reads it: three double quotes are a
        // string of one, and the name behind it is a name (another spelling
        // of the same significant characters is warned about once more).
        {{{"t.asm", kOrg + longName + "\tequ 5\n\tdc.b \"\"\", " + longName.substr(0, 36) + "yyyy\n"}},
         {"t.asm:2:1: warning: name '" + longName +
              "' is longer than its 32 significant characters; it is known as 'a_name_of_forty_characters_all_t'",
          "t.asm:3:12: warning: name '" + longName.substr(0, 36) + "yyyy" +
              "' is longer than its 32 significant characters; it is known as 'a_name_of_forty_characters_all_t'"}},
        // A warning does not stop an error from being shown, once.
        {{{"t.asm", "\torg $80FFFF\n\tlda #$100\n"}},
         {"t.asm:2:2: warning: the 2 bytes from $80FFFF run across the end of bank $80 at $80FFFF",
          "t.asm:2:7: error: operand overflow: value 256 ($100) is outside -128 to 255; the form with a 16-bit "
          "immediate is 'lda.w'"}},
    });
}

TEST(Explain, SymbolTableNearlyFullIsWarnedOnce) {
    Workspace ws;
    ws.put("t.asm", kOrg + labels(7198) + "last equ 1\n");
    testutil::RunResult r = ws.quelm({"t.asm", "object", "explain"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);

    ws.put("t.asm", kOrg + labels(8000));
    r = ws.quelm({"t.asm", "object", "explain"});
    EXPECT_EQ(r.err, diagnostic({{"t.asm", kOrg + labels(8000)}},
                                "t.asm:7201:1: warning: the symbol table holds 7200 of its 8000 symbols"));
    EXPECT_EQ(r.out, asmtest::cleanRun());
    EXPECT_EQ(r.exitCode, 0) << "a warning leaves the exit status alone";

    // The equ names enter the table in pass 2: the warning comes there, once.
    std::string equs = kOrg + labels(7198) + "e1 equ 1\ne2 equ 2\ne3 equ 3\n";
    ws.put("t.asm", equs);
    r = ws.quelm({"t.asm", "object", "explain"});
    EXPECT_EQ(r.err, diagnostic({{"t.asm", equs}}, "t.asm:7201:1: warning: the symbol table holds 7200 of its 8000 symbols"));
}

TEST(Explain, OptionsAndFilesOfTheDriver) {
    Workspace ws;
    ws.put("t.asm", kOrg + "\tnop\n");
    testutil::RunResult r = ws.quelm({"t.asm", "bogus", "EXPLAIN", "list", "-x"});
    EXPECT_EQ(r.err, "quelm: warning: unrecognised option 'bogus'\nquelm: warning: unrecognised option '-x'\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(ws.exists("t.lis"));

    r = ws.quelm({"none.asm", "explain"});
    EXPECT_EQ(r.err, "quelm: error: cannot open source file 'none.asm'\n");
    EXPECT_EQ(r.exitCode, 1);

    ws.mkdir("t.lis.d");
    ws.mkdir("t.lab");
    r = ws.quelm({"t.asm", "labels", "explain"});
    EXPECT_EQ(r.err, "quelm: warning: unable to open labels file 't.lab': Is a directory\n");
}

// The same lines through 64tass, which reports FILE:LINE:COLUMN too: the
// columns of undefined names, the place of a first definition and a
// branch's distance must agree.
TEST(Explain, PlacesAgreeWithTheIndependentAssembler) {
    ASSERT_TRUE(testutil::haveProgram("64tass")) << "64tass is needed for this test";
    // The lines are the same text for both assemblers but for the org and
    // the data lines between them. The duplicate goes in a source of its
    // own, since it stops quelm in pass 1.
    // Nothing else that fails stands between a branch and its target: 64tass
    // places no bytes for a line in error, quelm keeps their room.
    auto source = [](const std::string& org, const std::string& data, const std::string& after) {
        return org + "\nback\tnop\n" + data + " " + zeros(200) + "\n\tbeq back\n\tbne far\n" + data + " " +
               zeros(200) + "\nfar\tnop\n" + after;
    };
    const std::string names =
        "Player\tnop\n"
        "\tlda Plyer\n"
        "  \tjmp  Playr+1\n"
        "    lda   Player+Bogus\n";
    const std::string twice = "Player\tnop\n\tnop\n  Player nop\n";
    Workspace ws;
    ws.put("t.asm", source("\torg $8000", "\tdc.b", names));
    ws.put("t.s", source("* = $8000", "\t.byte", names));
    ws.put("d.asm", source("\torg $8000", "\tdc.b", twice));
    ws.put("d.s", source("* = $8000", "\t.byte", twice));
    testutil::RunResult peer = testutil::run("64tass", {"--m65816", "-q", "-b", "-o", "t.bin", "t.s"}, ws.root());
    testutil::RunResult peerTwice = testutil::run("64tass", {"--m65816", "-q", "-b", "-o", "d.bin", "d.s"}, ws.root());
    testutil::RunResult r = ws.quelmOnce({"t.asm", "object", "explain"});
    testutil::RunResult rTwice = ws.quelmOnce({"d.asm", "object", "explain"});
    ASSERT_NE(peer.exitCode, 0);
    ASSERT_NE(peerTwice.exitCode, 0);
    ASSERT_NE(r.exitCode, 0);
    ASSERT_NE(rTwice.exitCode, 0);

    // 64tass: "t.s:3:6: error: not defined symbol 'Plyer'"; ours the same
    // place in t.asm.
    auto placesOf = [](const std::string& text, const std::string& marker) {
        std::vector<std::string> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            if (line.find(marker) != std::string::npos) {
                size_t colon = line.find(':');
                size_t third = line.find(':', line.find(':', colon + 1) + 1);
                out.push_back(line.substr(colon + 1, third - colon - 1));
            }
        return out;
    };
    std::vector<std::string> peerUndefined = placesOf(peer.err + peer.out, "not defined symbol");
    std::vector<std::string> ourUndefined = placesOf(r.err, "no such symbol");
    EXPECT_EQ(ourUndefined, peerUndefined);
    EXPECT_EQ(ourUndefined.size(), 3u);

    // The duplicate: 64tass names the place of the original definition.
    std::string all = peerTwice.err + peerTwice.out;
    size_t original = all.find("note: original definition of 'Player' was here");
    ASSERT_NE(original, std::string::npos) << all;
    size_t lineStart = all.rfind('\n', original) + 1;
    std::string peerFirst = all.substr(lineStart, original - lineStart);  // "t.s:2:1: "
    long peerLine = std::strtol(peerFirst.c_str() + peerFirst.find(':') + 1, nullptr, 10);
    EXPECT_NE(rTwice.err.find("duplicate symbol: 'Player', first defined at d.asm:" + std::to_string(peerLine)),
              std::string::npos)
        << rTwice.err;
    EXPECT_EQ(placesOf(rTwice.err, "duplicate symbol"), placesOf(all, "duplicate definition"));
    all = peer.err + peer.out;

    // Branches: 64tass says "too far by +N bytes" (beyond 127) or "-N" (below
    // -128); ours gives the distance itself, at the same place.
    std::vector<std::string> peerBranches = placesOf(all, "branch too far");
    std::vector<std::string> ourBranches = placesOf(r.err, "out of range relative offset");
    EXPECT_EQ(ourBranches, peerBranches);
    auto distances = [](const std::string& text, const std::string& marker) {
        std::vector<long> out;
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
            out.push_back(std::strtol(text.c_str() + at + marker.size(), nullptr, 10));
        return out;
    };
    std::vector<long> peerBy = distances(all, "branch too far by ");
    std::vector<long> ours2 = distances(r.err, "out of range relative offset: distance ");
    ASSERT_EQ(ours2.size(), 2u);
    ASSERT_EQ(peerBy.size(), 2u);
    // 64tass places no bytes for a line in error, so a failing forward
    // branch stands 2 bytes nearer its target there.
    EXPECT_EQ(ours2[0] + 128, peerBy[0]) << "beq back";
    EXPECT_EQ(ours2[1] - 2 - 127, peerBy[1]) << "bne far";
    EXPECT_LT(ours2[0], -128);
    EXPECT_GT(ours2[1], 127);
}

}  // namespace
