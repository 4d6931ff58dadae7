// quelm on large inputs: the symbol limit in both definition orders with a
// labels file, the deepest include chain, a line of 100000 characters and an
// incbin of 8 MB. Every test checks the outputs exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "peakmemory.h"
#include "testutil.h"

namespace {

using testutil::readFile;
using testutil::run;
using testutil::TempDir;
using testutil::writeFile;

const std::string& banner = testutil::quelmBanner;
const std::string cleanConsole = banner + "Pass 1\nPass 2\n";

std::string hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%lx", value);
    return text;
}

std::string labelName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "L%04d", i);
    return name;
}

// 8000 labels, each on a nop, defined in ascending or descending name order.
// The labels file lists all of them in ascending order with the address of
// their line.
void checkSymbolLimit(bool ascending) {
    const int count = 8000;
    TempDir dir;
    std::string source = "        org $808000\n";
    for (int k = 0; k < count; ++k) source += labelName(ascending ? k : count - 1 - k) + ": nop\n";
    writeFile(dir.file("many.asm"), source);

    testutil::RunResult r = run(testutil::quelmPath(), {"many.asm", "labels"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, cleanConsole);

    std::string expected;
    for (int i = 0; i < count; ++i) {
        int line = ascending ? i : count - 1 - i;  // position of the definition
        expected += labelName(i) + " equ $" + hex(0x808000ul + static_cast<unsigned long>(line)) + "\n";
    }
    std::string labels = readFile(dir.file("many.lab"));
    EXPECT_EQ(std::count(labels.begin(), labels.end(), '\n'), count);
    EXPECT_TRUE(labels == expected) << "labels file differs from the 8000 expected lines";

    std::string image = readFile(dir.file("many.smc"));
    ASSERT_EQ(image.size(), 512u + 32768u);
    EXPECT_EQ(static_cast<unsigned char>(image[0]), 0x04);
    EXPECT_EQ(image.substr(512, count), std::string(count, '\xEA'));
    EXPECT_EQ(image.substr(512 + count), std::string(32768 - count, '\0'));

    // One more definition is refused and stops the assembly; the labels file
    // still lists the 8000.
    writeFile(dir.file("many.asm"), source + "extra: nop\n");
    r = run(testutil::quelmPath(), {"many.asm", "labels"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, banner + "Pass 1\n[line 8002] Error: too many symbols\nAssembly aborted\n");
    EXPECT_TRUE(readFile(dir.file("many.lab")) == expected);
}

TEST(StressAssembler, EightThousandLabelsAscending) { checkSymbolLimit(true); }
TEST(StressAssembler, EightThousandLabelsDescending) { checkSymbolLimit(false); }

// Eight nested include files, each with data before and after the next
// level and a label; the ninth level is refused from inside the eighth file.
TEST(StressAssembler, IncludeNestingOfEight) {
    TempDir dir;
    writeFile(dir.file("top.asm"),
              "        org $808000\n"
              "top:    dc.b $F0\n"
              "        include \"n1.inc\"\n"
              "        dc.b $FF\n");
    for (int k = 1; k <= 8; ++k) {
        std::string text = "level" + std::to_string(k) + ": dc.b " + std::to_string(k) + "\n";
        if (k < 8) text += "        include \"n" + std::to_string(k + 1) + ".inc\"\n";
        text += "        dc.b " + std::to_string(0x10 * k) + "\n";
        writeFile(dir.file("n" + std::to_string(k) + ".inc"), text);
    }
    testutil::RunResult r = run(testutil::quelmPath(), {"top.asm", "object", "labels"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, cleanConsole);
    std::string expectedImage = "\xF0";
    for (int k = 1; k <= 8; ++k) expectedImage += static_cast<char>(k);
    for (int k = 8; k >= 1; --k) expectedImage += static_cast<char>(0x10 * k);
    expectedImage += "\xFF";
    EXPECT_EQ(readFile(dir.file("top.obj")), expectedImage);
    std::string labels;
    for (int k = 1; k <= 8; ++k) labels += "level" + std::to_string(k) + " equ $" + hex(0x808000ul + k) + "\n";
    labels += "top equ $808000\n";
    EXPECT_EQ(readFile(dir.file("top.lab")), labels);

    // A ninth level, asked for on line 2 of the eighth file.
    writeFile(dir.file("n8.inc"), "level8: dc.b 8\n        include \"n9.inc\"\n        dc.b $80\n");
    writeFile(dir.file("n9.inc"), "        nop\n");
    r = run(testutil::quelmPath(), {"top.asm", "object"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, banner + "Pass 1\n[n8.inc line 2] Error: include files nested too deeply\nAssembly aborted\n");
    // No object file is made after errors in pass 1: the earlier one stays.
    EXPECT_EQ(readFile(dir.file("top.obj")), expectedImage);
}

// A line of 100000 characters reaches the assembler as pieces of 1023
// characters, each counted as a line: blanks give blank lines and the nop
// at its end is assembled; the line after it is numbered accordingly.
TEST(StressAssembler, LineOfOneHundredThousandCharacters) {
    TempDir dir;
    const size_t length = 100000;
    std::string longLine = std::string(length - 3, ' ') + "nop";
    writeFile(dir.file("long.asm"), "        org $808000\n" + longLine + "\n        lda #1 junk\n");
    // 100001 bytes with the line feed: 97 pieces of 1023 and one of 770.
    const size_t pieces = (length + 1 + 1022) / 1023;
    ASSERT_EQ(pieces, 98u);
    testutil::RunResult r = run(testutil::quelmPath(), {"long.asm", "object"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, banner + "Pass 1\n[line " + std::to_string(2 + pieces) +
                         "] Error: expected comment or newline\n");

    writeFile(dir.file("long.asm"), "        org $808000\n" + longLine + "\n        lda #1\n");
    r = run(testutil::quelmPath(), {"long.asm", "object", "list"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, cleanConsole);
    EXPECT_EQ(readFile(dir.file("long.obj")), "\xEA\xA9\x01");
    // The listing holds every piece once: blank pieces behind 16 blanks, the
    // nop piece with its address and byte.
    std::string listing = readFile(dir.file("long.lis"));
    std::string expected = std::string(16, ' ') + "        org $808000\n";
    for (size_t p = 0; p + 1 < pieces; ++p) expected += std::string(16, ' ') + std::string(1023, ' ');
    expected += "808000 ea       " + std::string(length - 3 - 1023 * (pieces - 1), ' ') + "nop\n";
    expected += "808001 a901     " + std::string("        lda #1\n");
    EXPECT_EQ(listing.size(), expected.size());
    EXPECT_TRUE(listing == expected) << "listing of the long line differs";
}

// An incbin of 8 MB copies every byte; the image runs over 256 banks and
// the label behind it gets the address 256 banks on.
// An incbin that fills the whole address space from bank $00 but its last
// byte, which a nop takes.
TEST(StressAssembler, IncbinOfEightMegabytes) {
    TempDir dir;
    const size_t size = (8u << 20) - 1;
    std::string data(size, '\0');
    std::mt19937 random(8);
    for (char& c : data) c = static_cast<char>(random() & 0xFF);
    writeFile(dir.file("big.bin"), data);
    writeFile(dir.file("big.asm"),
              "        org $008000\n"
              "        incbin \"big.bin\"\n"
              "after:  nop\n");
    testutil::RunResult r = run(testutil::quelmPath(), {"big.asm", "labels"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, cleanConsole);
    EXPECT_EQ(readFile(dir.file("big.lab")), "after equ $ffffff\n");
    std::string image = readFile(dir.file("big.smc"));
    // 8 MB less a byte and the nop: 256 whole banks, no fill.
    ASSERT_EQ(image.size(), 512 + size + 1);
    // Pass 1 ends at 0x1008000: 0x400 blocks of 8 KB, whose low byte is 0.
    EXPECT_EQ(image.substr(0, 512), std::string(512, '\0'));
    EXPECT_TRUE(image.compare(512, size, data) == 0) << "the included bytes differ";
    EXPECT_EQ(static_cast<unsigned char>(image[512 + size]), 0xEA);

    r = run(testutil::quelmPath(), {"big.asm", "object"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    std::string object = readFile(dir.file("big.obj"));
    ASSERT_EQ(object.size(), size + 1);
    EXPECT_TRUE(object.compare(0, size, data) == 0) << "the included bytes differ in the object file";

    // The file passes through in blocks: the run needs no more memory than
    // one with a file of 1 KB.
    if (stress::memoryIsMeaningful) {
        writeFile(dir.file("small.bin"), data.substr(0, 1024));
        writeFile(dir.file("small.asm"), "        org $008000\n        incbin \"small.bin\"\n");
        long big = stress::peakResidentKb(testutil::quelmPath(), {"big.asm", "object"}, dir.path());
        long small = stress::peakResidentKb(testutil::quelmPath(), {"small.asm", "object"}, dir.path());
        ASSERT_GT(big, 0);
        ASSERT_GT(small, 0);
        EXPECT_LT(big - small, 2048) << "peak memory " << big << " KB for 8 MB, " << small << " KB for 1 KB";
    }
}

}  // namespace
