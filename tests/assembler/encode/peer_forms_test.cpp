// The README's table for users coming from other 65816 assemblers: each
// quelm form gives the bytes that 64tass and ca65 give for the form their
// users write, and every quelm form of the table is among those checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asmtest.h"

namespace {

using asmtest::Workspace;

// Assembles one list of equivalent snippets with quelm, 64tass and ca65 and requires three
// identical images. Each Form adds its lines to three growing sources that share the same labels,
// so one differing length shifts everything after it in that image. A second test reads the quelm
// column of the README's table and requires each form there to occur as a whole line in kForms, so
// the documentation cannot list a form that the comparison leaves out.
struct Form {
    std::string quelm;   // lines, "\n" between them
    std::string tass;    // the same for 64tass
    std::string ca65;    // and for ca65
};

// Code from $808000 on; `label` and `Label` stand at $808000 too, `far` in
// bank $81. 64tass and ca65 are told the register widths that quelm's size
// specifiers give.
const std::vector<Form> kForms = {
    {"bcs label", "bge label", "bcs label"},
    {"bcc label", "blt label", "bcc label"},
    {"jmp.l label", "jml label", "jml label"},
    {"jmp.l far", "jml far", "jml far"},
    {"jsl.l label", "jsl label", "jsl label"},
    {"jmp label", "jmp label", "jmp label & $ffff"},
    {"mvn.w #$7e7f", "mvn $7e,$7f", "mvn #$7e,#$7f"},
    {"mvp.w #$7e7f", "mvp $7e,$7f", "mvp #$7e,#$7f"},
    {"jml.w ($1234)", "jml [$1234]", "jml [$1234]"},
    {"jmp.w ($1234)", "jmp ($1234)", "jmp ($1234)"},
    {"ldx.w #$1234", "ldx #$1234", "ldx #$1234"},
    {"lda.b #$12", "lda #$12", "lda #$12"},
    {"lda.b $10", "lda $10", "lda $10"},
    {"lda $1234", "lda $1234", "lda a:$1234"},
    {"lda.l $7e0010", "lda $7e0010", "lda f:$7e0010"},
    {"lda.b #label&$FF", "lda #<label", "lda #<label"},
    {"lda.b #label/256&$FF", "lda #>label", "lda #>label"},
    {"lda.b #label/65536", "lda #`label", "lda #^label"},
    {"dc.w Label&$FFFF", ".word Label & $ffff", ".word Label & $ffff"},
    {"dc.b 1, \"AB\"", ".text 1, \"AB\"", ".byte 1, \"AB\""},
    {"dc.l far", ".long far", ".faraddr far"},
    {"rep #$20\nlda.w #3*4+2\nsep #$20", "rep #$20\n.al\nlda #2+3*4\nsep #$20\n.as",
     "rep #$20\n.a16\nlda #2+3*4\nsep #$20\n.a8"},
    {"brl label", "brl label", "brl label"},
    // The accumulator form, and the other names of a few instructions.
    {"lsr", "lsr a", "lsr a"},
    {"asl", "asl a", "asl a"},
    {"rol", "rol a", "rol a"},
    {"ror", "ror a", "ror a"},
    {"inc\ndec", "ina\ndea", "ina\ndea"},
    {"inc\ndec", "inc a\ndec a", "inc a\ndec a"},
    {"xba\ntcd\ntcs\ntdc\ntsc", "swa\ntad\ntas\ntda\ntsa", "swa\ntad\ntas\ntda\ntsa"},
    {"cmp #1", "cpa #1", "cpa #1"},
    {"stp", "hlt", "stp"},
    // Byte operators, character constants, groups and "=".
    {"lda.b #<label", "lda #<label", "lda #<label"},
    {"lda.b #>label", "lda #>label", "lda #>label"},
    {"lda.b #^label", "lda #`label", "lda #^label"},
    {"lda.b #^far\nlda.b #>far\nlda.b #<far", "lda #`far\nlda #>far\nlda #<far", "lda #^far\nlda #>far\nlda #<far"},
    {"dc.b <far, >far, ^far", ".byte <far, >far, `far", ".byte <far, >far, ^far"},
    {"lda.b #>label+$100", "lda #>(label+$100)", "lda #>(label+$100)"},
    {"ldx.w #<far*2", "ldx #(<far)*2", "ldx #(<far)*2"},
    {"lda.b #'A'", "lda #'A'", "lda #'A'"},
    {"sbc.b #' '", "sbc #' '", "sbc #' '"},
    {"dc.b 'a', ';', 'z'-'a'", ".byte 'a', ';', 'z'-'a'", ".byte 'a', ';', 'z'-'a'"},
    {"ldx.w #(WIDTH+2)*8", "ldx #(WIDTH+2)*8", "ldx #(WIDTH+2)*8"},
    {"ldx.w #2+(3*4)", "ldx #2+3*4", "ldx #2+3*4"},
    {"dc.w (label+2)&$ffff, -(3)", ".word (label+2)&$ffff, $fffd", ".word (label+2)&$ffff, $fffd"},
    {"DEPTH = 3\nlda.b #DEPTH*2", "DEPTH = 3\nlda #DEPTH*2", "DEPTH = 3\nlda #DEPTH*2"},
    {"lda.b <$1234", "lda <$1234", "lda <$1234"},
    {"lda (($10)),y", "lda ($10),y", "lda ($10),y"},
};

// Puts a tab before each line so that mnemonics are not taken for labels in the first column.
// "inc\ndec" becomes two indented lines.
std::string indented(const std::string& lines) {
    std::string out;
    size_t start = 0;
    // With <= an empty text still gives one line. At the last piece end is the size, start moves
    // one past it and the loop stops.
    while (start <= lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        out += "\t" + lines.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

TEST(PeerForms, GiveTheBytesOf64tassAndCa65) {
    ASSERT_TRUE(testutil::haveProgram("64tass")) << "64tass is needed for this test";
    ASSERT_TRUE(testutil::haveProgram("ca65") && testutil::haveProgram("ld65")) << "cc65 is needed for this test";
    std::string quelm = "WIDTH = 30\n\torg $808000\nlabel:\nLabel:\n";
    // .logical gives labels their $80xxxx addresses while the output position starts at 0.
    // Registers are set to 8-bit A and 16-bit index, as in the ca65 source; forms that change the
    // width of A must restore it for those that follow.
    std::string tass = "WIDTH = 30\n\t* = 0\n\t.logical $808000\n\t.as\n\t.xl\n\t.databank 0\n\t.dpage 0\nlabel:\nLabel:\n";
    // .smart - stops ca65 from following rep and sep, so only the .a8 and .a16 lines set its
    // widths.
    std::string ca65 = "WIDTH = 30\n\t.p816\n\t.smart -\n\t.a8\n\t.i16\n\t.org $808000\nlabel:\nLabel:\n";
    for (const Form& f : kForms) {
        quelm += indented(f.quelm);
        tass += indented(f.tass);
        ca65 += indented(f.ca65);
    }
    // Bank $80 holds $8000 bytes from $808000 on, and the next bank's code starts at $818000, so
    // far lands at image offset $8000. The peers fill up to $810000 and then switch address to get
    // the same layout.
    quelm += "\tpad $818000\nfar:\trtl\n";
    tass += "\t.fill $810000-*\n\t.here\n\t.logical $818000\nfar:\trtl\n\t.here\n";
    ca65 += "\t.res $810000-*\n\t.org $818000\nfar:\trtl\n";

    Workspace ws;
    ws.put("forms.asm", quelm);
    ws.put("forms.s", tass);
    ws.put("forms.ca65", ca65);
    // fill = no keeps ld65 from padding the output to the full memory size, which would break the
    // comparison of whole files.
    ws.put("forms.cfg", "MEMORY { ROM: start = $808000, size = $10000, fill = no; }\n"
                        "SEGMENTS { CODE: load = ROM, type = ro; }\n");
    testutil::RunResult r = ws.quelm({"forms.asm", "object"});
    ASSERT_EQ(r.out, asmtest::cleanRun());
    std::string ours = ws.read("forms.obj");

    testutil::RunResult t = testutil::run("64tass", {"--m65816", "-C", "-q", "-b", "-o", "forms.bin", "forms.s"}, ws.root());
    ASSERT_EQ(t.exitCode, 0) << t.out << t.err;
    // The images exceed 32 KB, so they are compared inside EXPECT_TRUE; EXPECT_EQ would print both
    // on failure.
    EXPECT_TRUE(ws.read("forms.bin") == ours) << asmtest::firstDifference(ws.read("forms.bin"), ours);

    testutil::RunResult c = testutil::run("ca65", {"--cpu", "65816", "-o", "forms.o", "forms.ca65"}, ws.root());
    ASSERT_EQ(c.exitCode, 0) << c.out << c.err;
    // ca65 writes an object file only, so the linker is needed to get a flat image.
    testutil::RunResult l = testutil::run("ld65", {"-C", "forms.cfg", "-o", "forms.cbin", "forms.o"}, ws.root());
    ASSERT_EQ(l.exitCode, 0) << l.out << l.err;
    EXPECT_TRUE(ws.read("forms.cbin") == ours) << asmtest::firstDifference(ws.read("forms.cbin"), ours);
}

// The code spans of the quelm column of the README's table.
std::vector<std::string> readmeQuelmForms() {
    std::string readme = testutil::readFile(testutil::repoDir() + "/README.md");
    size_t from = readme.find("### Coming from ca65, asar, 64tass or WLA-DX");
    // The table ends at the first blank line after its first row. If the heading is not found, no
    // row is visited and the result is empty.
    size_t to = readme.find("\n\n", readme.find("\n|", from) + 1);
    std::vector<std::string> forms;
    for (size_t row = readme.find("\n|", from); row < to; row = readme.find("\n|", row + 1)) {
        // The pipe at row + 1 opens the first cell, so the next two enclose the second. A pipe
        // inside either cell would shift the columns.
        size_t second = readme.find('|', readme.find('|', row + 1) + 1);
        size_t third = readme.find('|', second + 1);
        std::string cell = readme.substr(second + 1, third - second - 1);
        // A cell may hold several code spans; backticks are taken in pairs.
        for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
            size_t close = cell.find('`', open + 1);
            forms.push_back(cell.substr(open + 1, close - open - 1));
            open = close;
        }
    }
    return forms;
}

TEST(PeerForms, EveryFormOfTheReadmeTableIsChecked) {
    std::vector<std::string> forms = readmeQuelmForms();
    // An empty list would pass the loop below without checking anything, so a minimum is required.
    EXPECT_GE(forms.size(), 15u);
    for (const std::string& form : forms) {
        bool found = false;
        // The added line breaks make it a match of whole lines: "inc" is found in "inc\ndec", but
        // "lda.b $1" is not found in "lda.b $10".
        for (const Form& f : kForms) found = found || ("\n" + f.quelm + "\n").find("\n" + form + "\n") != std::string::npos;
        EXPECT_TRUE(found) << "README form `" << form << "` has no case here";
    }
}

}  // namespace
