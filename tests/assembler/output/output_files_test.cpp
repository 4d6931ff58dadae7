// The output files: the listing, the copier header, padding (the final fill
// and "pad"), and the labels file with its order and the 8000-symbol limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "asmtest.h"

namespace {

using asmtest::Workspace;

// Sixteen blanks are the width of the address (6), a blank, the code column (8) and a blank, so
// the text of a line without code lines up with that of an instruction.
const std::string kBlank16(16, ' ');

// A listing line of an instruction: address, code bytes padded to four
// positions, a blank and the source line.
std::string instructionLine(const char* address, const char* code, const std::string& text) {
    // Each byte is two hex digits, so four positions are 8 characters: "ea" gets six blanks after
    // it. The resize would also cut a longer string, so code passed here must not exceed four
    // bytes.
    std::string codeColumn = code;
    codeColumn.resize(8, ' ');
    return std::string(address) + " " + codeColumn + " " + text;
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// One source holds the kinds of line together, so the addresses in the expected listing depend on
// one another: a change in the size of one line moves those of the lines after it. The expected
// text is built from the same strings as the source, which shows that source lines are copied
// unchanged.
TEST(Listing, EveryKindOfLine) {
    std::string big(100, 'A');  // 100 data bytes: rows of 40, 40 and 20
    std::string words;
    // Multiplying by 0x0101 gives a word with two equal bytes, such as $0707 for 7, so the
    // expected rows don't depend on byte order. That order is tested by "inner" instead, where
    // $1234 is listed as 3412.
    for (int i = 0; i < 25; ++i) words += (i ? ", " : "") + std::to_string(0x0101 * i);
    Workspace ws;
    ws.put("b.bin", "12345");
    ws.put("x.inc", "\tnop\ninner: dc.w $1234, -1\n");
    const std::vector<std::string> lines = {
        "\torg $8000\n",
        "start:\tlda #$12\n",
        "; comment\n",
        "\n",
        "loop:\n",
        "\tlda.l $123456\n",
        "\tdc.b 1,2,3\n",
        "\tinclude \"x.inc\"\n",
        "\tjsr start\n",
        "\tincbin \"b.bin\"\n",
        "big\tdc.b \"" + big + "\"\n",
        "\tdc.w " + words + "\n",
        "\tpad $8100\n",
        "five equ 5\n",
        "\tmvn.w #$7E7F\n",
        "\tnop",  // no line end
    };
    std::string source;
    for (const std::string& l : lines) source += l;
    ws.put("m.asm", source);
    testutil::RunResult r = ws.quelm({"m.asm", "list"});
    // An assertion, because after an error the comparison of the whole listing would say nothing
    // useful.
    ASSERT_EQ(r.out, asmtest::cleanRun());

    std::string hexA40, hexA20;
    for (int i = 0; i < 40; ++i) hexA40 += "41";
    for (int i = 0; i < 20; ++i) hexA20 += "41";
    std::string wordRow1, wordRow2;
    // The 25 words are 50 bytes: the first 20 words fill a row of 40 bytes and the other 5 make
    // the second row.
    for (int i = 0; i < 25; ++i) {
        char b[8];
        std::snprintf(b, sizeof b, "%02x%02x", i, i);
        (i < 20 ? wordRow1 : wordRow2) += b;
    }
    // Data lines are followed by their rows, and the rows of one line repeat its start address:
    // 008016 stands three times for the 100 bytes, and the next line starts at 00807a. The include
    // line itself (lines[7]) is absent, with the lines of x.inc in its place. The incbin line has
    // no rows, but its 5 bytes count: jsr at 00800e takes 3, and 800e + 3 + 5 = 8016. A label
    // alone shows its address, an equ none.
    const std::string expected =
        kBlank16 + lines[0] +
        instructionLine("008000", "a912", lines[1]) +
        kBlank16 + lines[2] +
        kBlank16 + lines[3] +
        "008002" + std::string(10, ' ') + lines[4] +
        instructionLine("008002", "af563412", lines[5]) +
        kBlank16 + lines[6] + "008006 010203\n" +
        instructionLine("008009", "ea", "\tnop\n") +
        kBlank16 + "inner: dc.w $1234, -1\n" + "00800a 3412ffff\n" +
        instructionLine("00800e", "200080", lines[8]) +
        kBlank16 + lines[9] +
        kBlank16 + lines[10] + "008016 " + hexA40 + "\n008016 " + hexA40 + "\n008016 " + hexA20 + "\n" +
        kBlank16 + lines[11] + "00807a " + wordRow1 + "\n00807a " + wordRow2 + "\n" +
        kBlank16 + lines[12] +
        kBlank16 + lines[13] +
        instructionLine("008100", "547f7e", lines[14]) +
        instructionLine("008103", "ea", lines[15]);
    EXPECT_EQ(ws.read("m.lis"), expected);
}

// The listing is compared even for sources that fail. An instruction or data line that fails takes
// no space, so the nop after it is listed at the address where the failing line stood. In the bank
// case the three bytes of lda lie at 00fffe, 00ffff and 018000, which puts the nop at 018001, as
// addresses go on at $8000 of the next bank.
TEST(Listing, AddressesAndFailures) {
    struct ListCase { const char* what; std::string source; std::string listing; };
    const std::vector<ListCase> cases = {
        {"an instruction across a bank boundary",
         "\torg $FFFE\n\tlda $1234\n\tnop\n",
         kBlank16 + "\torg $FFFE\n" + instructionLine("00fffe", "ad3412", "\tlda $1234\n") +
             instructionLine("018001", "ea", "\tnop\n")},
        {"an address above bank $FF takes a seventh digit",
         "\torg $FF8000\n\tpad $1008000\nfar:\tnop\n",
         kBlank16 + "\torg $FF8000\n" + kBlank16 + "\tpad $1008000\n" +
             instructionLine("1008000", "ea", "far:\tnop\n")},
        {"an instruction that fails in pass 2 keeps its address, not its bytes",
         "\torg $8000\n\tlda #$123\n\tnop\n",
         kBlank16 + "\torg $8000\n" + "008000" + std::string(10, ' ') + "\tlda #$123\n" +
             instructionLine("008000", "ea", "\tnop\n")},
        {"a line whose operand fails is not listed",
         "\torg $8000\n\tlda missing\n\tnop\n",
         kBlank16 + "\torg $8000\n" + instructionLine("008000", "ea", "\tnop\n")},
        {"a data line that fails is listed without rows",
         "\torg $8000\n\tdc.b 1, 300\n\tnop\n",
         kBlank16 + "\torg $8000\n" + kBlank16 + "\tdc.b 1, 300\n" + instructionLine("008000", "ea", "\tnop\n")},
        {"the listing ends where pass 2 stops",
         "\torg $8000\n" + repeat("\tlda #$123\n", 21) + "\tnop\n",
         kBlank16 + "\torg $8000\n" + repeat("008000" + std::string(10, ' ') + "\tlda #$123\n", 21)},
        {"the last line of an included file without a line end",
         "\torg $8000\n\tinclude \"open.inc\"\n\tnop\n",
         kBlank16 + "\torg $8000\n" + instructionLine("008000", "ea", "nop") +
             instructionLine("008001", "ea", "\tnop\n")},
    };
    // The file open.inc is put into every workspace, though one case includes it. The console
    // output isn't checked here, since some cases report errors on purpose.
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        ws.put("open.inc", "nop");
        ws.put("m.asm", c.source);
        ws.quelm({"m.asm", "list", "object"});
        EXPECT_EQ(ws.read("m.lis"), c.listing);
    }
}

// The block byte counts four blocks for a bank of 32768 bytes, and keeps the low byte of the
// count: 64 banks give 4 * 64 = 256, which is stored as 0. A bank that has been started is filled
// with zeros to its end, while one that is exactly full gets no further bank. With nothing
// assembled the file is the 512 header bytes alone.
TEST(RomImage, CopierHeaderAndFinalFill) {
    struct HeaderCase {
        const char* source;
        int blockByte;                          // byte 0 of the header
        size_t banks;                           // whole banks after the header
        // Offsets count from the end of the header, so 32768 is the first byte of the second bank.
        std::vector<std::pair<size_t, char>> marks;  // non-zero image bytes
    };
    const std::vector<HeaderCase> cases = {
        {"\torg $8000\n\tpad $9000\n", 0x04, 1, {}},
        {"\torg $8000\n\tpad $18000\n", 0x04, 1, {}},              // exactly one full bank
        {"\torg $8000\n\tpad $18000\n\tdc.b 1\n", 0x08, 2, {{32768, 1}}},
        {"\torg $8000\n\tpad $28000\n", 0x08, 2, {}},
        {"\torg $808000\n\tpad $80A000\n", 0x04, 1, {}},           // count $204: only its low byte
        {"\torg $C08000\n\tnop\n", 0x04, 1, {{0, '\xea'}}},
        {"\torg $8000\n\tpad $3F9000\n", 0x00, 64, {}},            // count $100
        {"\torg $808000\n", 0x00, 0, {}},                          // nothing assembled
        {"; no org at all\n", 0x00, 0, {}},
        {"", 0x00, 0, {}},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.source);
        Workspace ws;
        ws.put("m.asm", c.source);
        testutil::RunResult r = ws.quelm({"m.asm"});
        EXPECT_EQ(r.out, asmtest::cleanRun());
        EXPECT_EQ(r.exitCode, 0);
        // Starting from zeros also demands that header bytes 1 to 511 and the whole final fill are
        // zero.
        std::string expected(512 + c.banks * 32768, '\0');
        expected[0] = static_cast<char>(c.blockByte);
        for (const auto& m : c.marks) expected[512 + m.first] = m.second;
        std::string smc = ws.read("m.smc");
        // Comparing inside EXPECT_TRUE keeps a failure short: it prints the first difference, not
        // an image that may be 2 MB long.
        EXPECT_TRUE(smc == expected) << asmtest::firstDifference(expected, smc);
    }
}

// The label "later" on the line after the pad shows where the program counter ended, for pads that
// work and for those that are refused.
TEST(RomImage, Pad) {
    struct PadCase {
        const char* org;
        const char* before;   // a line before the pad, or ""
        const char* pad;
        // Only the upper half of a bank counts. From $80C000 to $81A000 that is $4000 bytes to the
        // end of bank $80 and $2000 in bank $81, so $6000; from $80FFFF to $828000 it is 1 +
        // $8000.
        size_t zeros;         // fill written
        const char* after;    // address of the line after the pad
        // The default 34 marks a case that must assemble without errors; another value is the
        // error code expected in the report.
        int code = 34;        // a pass-1 error on the pad line (line 3)
    };
    const std::vector<PadCase> cases = {
        {"$808000", "", "pad", 0, "808000"},
        {"$808000", "dc.b 1", "pad", 32767, "818000"},
        {"$808000", "dc.b 1", "pad ; to the next bank", 32767, "818000"},
        {"$80C000", "", "pad $81A000", 0x6000, "81a000"},
        {"$80FFFF", "", "pad $828000", 0x8001, "828000"},
        {"$808000", "", "pad $818000", 32768, "818000"},
        {"$808000", "", "pad $808000", 0, "808000"},
        {"$808000", "", "pad $FFFFFFFF", 0, "808000"},           // -1: the next bank boundary
        {"$808000", "dc.b 1", "pad $FFFFFFFF", 32767, "818000"},
        {"$808000", "", "pad 8486912", 32768, "818000"},          // decimal
        {"$FF8000", "", "pad $1008000", 32768, "1008000"},       // no upper limit
        {"$808000", "dc.b 1", "pad $808000", 0, "808001", 26},
        {"$808000", "", "pad $817FFF", 0, "808000", 27},
        {"$818000", "", "pad $817FFF", 0, "818000", 26},         // backwards is checked first
        {"$808000", "", "pad later", 0, "808000", 27},
        {"$808000", "", "pad -1", 0, "808000", 27},
        {"$808000", "", "pad $818000 junk", 0, "818000", 6},     // PC is already set
    };
    for (const PadCase& c : cases) {
        SCOPED_TRACE(std::string("org ") + c.org + " / " + c.before + " / " + c.pad);
        Workspace ws;
        ws.put("m.asm", std::string("\torg ") + c.org + "\n\t" + (*c.before ? c.before : "; nothing") +
                            "\n\t" + c.pad + "\nlater: dc.b $55\n");
        testutil::RunResult r = ws.quelm({"m.asm", "object", "labels"});
        if (c.code == 34) {
            EXPECT_EQ(r.out, asmtest::cleanRun());
            // The object file has neither header nor final fill, so $55 directly after the zeros
            // proves the exact length of the pad.
            std::string expected = std::string(*c.before ? "\x01" : "") + std::string(c.zeros, '\0') + "\x55";
            std::string obj = ws.read("m.obj");
            EXPECT_TRUE(obj == expected) << asmtest::firstDifference(expected, obj);
        } else {
            EXPECT_EQ(r.out, asmtest::failedPass1(asmtest::report(3, c.code)));
        }
        // Checked outside the branches because the labels file is written after a failed pass 1
        // too.
        EXPECT_EQ(ws.read("m.lab"), "later equ $" + std::string(c.after) + "\n");
    }
}

TEST(LabelsFile, OrderValuesAndPublicSymbols) {
    // The names are defined out of order and cover the ranges that byte order separates: capitals,
    // then the underscore, then small letters. Loop and loop are two symbols. The name of 40
    // letters is cut to 32, and "public" alone on a line becomes an ordinary label.
    const std::string source =
        "five equ 5\n"
        "\torg $808000\n"
        "Zeta: nop\n"
        "public alpha: nop\n"
        "_mid: nop\n"
        "Loop:\n"
        "loop:\n"
        "B9:\n"
        "public minus equ -1\n"
        "zero equ 0\n"
        "public " + std::string(40, 'n') + " nop\n"
        "PUBLIC upper:\n"
        "public\n";
    Workspace ws;
    ws.put("m.asm", source);
    ASSERT_EQ(ws.quelm({"m.asm", "labels"}).out, asmtest::cleanRun());
    // Values are unsigned hex without leading zeros, so -1 is written as $ffffffff. Three one-byte
    // nops put Loop, loop and B9 at $808003, and the nop after the long name moves the last two
    // labels to $808004.
    EXPECT_EQ(ws.read("m.lab"),
              "B9 equ $808003\n"
              "Loop equ $808003\n"
              "Zeta equ $808000\n"
              "_mid equ $808002\n"
              "alpha equ $808001\n"
              "five equ $5\n"
              "loop equ $808003\n"
              "minus equ $ffffffff\n" +
                  std::string(32, 'n') + " equ $808003\n"
              "public equ $808004\n"
              "upper equ $808004\n"
              "zero equ $0\n");
    // The second run replaces m.lab: "pubs" lists just the four names declared public, in the same
    // order.
    ASSERT_EQ(ws.quelm({"m.asm", "pubs"}).out, asmtest::cleanRun());
    EXPECT_EQ(ws.read("m.lab"), "alpha equ $808001\nminus equ $ffffffff\n" + std::string(32, 'n') +
                                    " equ $808003\nupper equ $808004\n");
}

// A table with nothing to list still gives a file, of length zero. In private.asm there are
// symbols, but none is public.
TEST(LabelsFile, EmptyTables) {
    Workspace ws;
    ws.put("none.asm", "\torg $8000\n\tnop\n");
    ws.put("private.asm", "\torg $8000\nhere: nop\nk equ 1\n");
    ASSERT_EQ(ws.quelm({"none.asm", "labels"}).exitCode, 0);
    EXPECT_TRUE(ws.exists("none.lab"));
    EXPECT_EQ(ws.read("none.lab"), "");
    ASSERT_EQ(ws.quelm({"private.asm", "pubs"}).exitCode, 0);
    EXPECT_TRUE(ws.exists("private.lab"));
    EXPECT_EQ(ws.read("private.lab"), "");
}

TEST(LabelsFile, NamesAgreeingInTheir32FirstCharacters) {
    Workspace ws;
    std::string a = std::string(32, 'q') + "first", b = std::string(32, 'q') + "second";
    ws.put("m.asm", "\torg $8000\n" + a + ": nop\n" + b + ": nop\n\tlda " + b + "\n");
    testutil::RunResult r = ws.quelm({"m.asm", "labels"});
    EXPECT_EQ(r.out, asmtest::failedPass1(asmtest::report(3, 20)));
    EXPECT_EQ(ws.read("m.lab"), std::string(32, 'q') + " equ $8000\n");
}

// Names defined in ascending order make the symbol tree one long chain.
std::string sortedLabels(int count) {
    // Five digits with leading zeros make text order equal to number order; without them s10 would
    // come before s9. The nop takes one byte, so label i lies at the start address plus i.
    std::string source;
    for (int i = 0; i < count; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "s%05d: nop\n", i);
        source += line;
    }
    return source;
}

TEST(LabelsFile, EightThousandSymbols) {
    Workspace ws;
    ws.put("full.asm", "\torg $8000\n" + sortedLabels(8000));
    testutil::RunResult r = ws.quelm({"full.asm", "labels", "object"});
    EXPECT_EQ(r.out, asmtest::cleanRun());
    EXPECT_EQ(r.exitCode, 0);
    std::string expected;
    for (int i = 0; i < 8000; ++i) {
        char line[40];
        // The last name, s07999, gets $8000 + 7999 = $9f3f, so all the labels fit into one bank.
        std::snprintf(line, sizeof line, "s%05d equ $%x\n", i, 0x8000 + i);
        expected += line;
    }
    EXPECT_TRUE(ws.read("full.lab") == expected) << "labels file of 8000 names differs";
    EXPECT_EQ(ws.read("full.obj"), std::string(8000, '\xea'));

    // One more label: pass 1 stops at it; the file still lists the 8000.
    ws.put("over.asm", "\torg $8000\n" + sortedLabels(8000) + "extra: nop\n\tlda (1\n");
    r = ws.quelm({"over.asm", "labels"});
    EXPECT_EQ(r.out, asmtest::failedPass1(asmtest::reportStop(8002, 21)));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(ws.read("over.lab") == expected) << "labels file after the 8001st name differs";
    EXPECT_FALSE(ws.exists("over.smc"));

    // 7999 labels and two equ names: the second is refused in pass 2, which
    // stops with what it had written and no final fill.
    ws.put("equ.asm", "\torg $8000\n" + sortedLabels(7999) + "a equ 1\nb equ 2\n\tnop\n");
    r = ws.quelm({"equ.asm"});
    EXPECT_EQ(r.out, asmtest::failedPass2(asmtest::reportStop(8002, 21)));
    EXPECT_EQ(r.exitCode, 1);
    // The header already holds the block count of one bank, though the image ends after the 7999
    // nops; the nop after the refused equ isn't in it.
    std::string image(512, '\0');
    image[0] = 4;
    image += std::string(7999, '\xea');
    EXPECT_TRUE(ws.read("equ.smc") == image) << asmtest::firstDifference(image, ws.read("equ.smc"));
}

}  // namespace
