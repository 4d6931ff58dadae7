// The bundled example program: it assembles without error into one LoROM
// bank whose internal header, checksum (in the sfc file) and vectors are
// right, and its listing and labels file agree with the image.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "asmtest.h"
#include "romheader.h"

namespace {

using asmtest::Workspace;

unsigned word(const std::string& image, size_t at) {
    return static_cast<unsigned char>(image[at]) | static_cast<unsigned char>(image[at + 1]) << 8;
}

class Example : public ::testing::Test {
protected:
    void SetUp() override {
        std::string folder = testutil::repoDir() + "/examples/game";
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            ws.put(entry.path().filename().string(), testutil::readFile(entry.path().string()));
        ASSERT_TRUE(ws.exists("game.asm"));
        result = ws.quelm({"game.asm", "list", "labels", "sfc"});
        smc = ws.read("game.smc");
        sfc = ws.read("game.sfc");
        lab = ws.read("game.lab");
        lis = ws.read("game.lis");
    }

    Workspace ws;
    testutil::RunResult result;
    std::string smc, sfc, lab, lis;
};

TEST_F(Example, AssemblesIntoOneBank) {
    EXPECT_EQ(result.out, asmtest::cleanRun());
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_EQ(smc.size(), 512u + 32768u);
    std::string header(512, '\0');
    header[0] = 4;  // one bank from $80: 4 * $81 = $204, low byte 4
    EXPECT_TRUE(smc.compare(0, 512, header) == 0);
}

TEST_F(Example, InternalHeaderAndChecksum) {
    ASSERT_EQ(smc.size(), 512u + 32768u);
    ASSERT_EQ(sfc.size(), 32768u);
    const size_t h = 0x7FC0;
    // The sfc file is the image of the .smc with the checksum words filled in.
    std::string image = smc.substr(512);
    EXPECT_TRUE(sfc.substr(0, h + 28) == image.substr(0, h + 28));
    EXPECT_TRUE(sfc.substr(h + 32) == image.substr(h + 32));
    EXPECT_EQ(image.substr(h, 21), "QUELM EXAMPLE GAME   ");
    EXPECT_EQ(testutil::hex(image.substr(h + 21, 7)), "20 00 05 00 01 00 00");
    unsigned sum = 0;
    for (unsigned char c : sfc) sum += c;
    sum &= 0xFFFF;
    char want[64];
    std::snprintf(want, sizeof want, "complement $%04X, checksum $%04X", sum ^ 0xFFFF, sum);
    char got[64];
    std::snprintf(got, sizeof got, "complement $%04X, checksum $%04X", word(sfc, h + 28), word(sfc, h + 30));
    EXPECT_STREQ(got, want);
    testutil::LoRomHeader header;
    ASSERT_TRUE(testutil::readLoRomHeader(sfc, header));
    EXPECT_EQ(header.checksum, testutil::consoleChecksum(sfc));
}

TEST_F(Example, VectorsPointAtTheHandlers) {
    ASSERT_EQ(smc.size(), 512u + 32768u);
    std::string image = smc.substr(512);
    long long reset = asmtest::labelValue(lab, "Reset");
    long long nmi = asmtest::labelValue(lab, "Nmi");
    long long halt = asmtest::labelValue(lab, "Halt");
    ASSERT_EQ(reset >> 16, 0x80);
    ASSERT_EQ(nmi >> 16, 0x80);
    ASSERT_EQ(halt >> 16, 0x80);
    EXPECT_EQ(word(image, 0x7FFC), reset & 0xFFFF);  // emulation RESET
    EXPECT_EQ(word(image, 0x7FEA), nmi & 0xFFFF);    // native NMI
    EXPECT_EQ(word(image, 0x7FFA), nmi & 0xFFFF);    // emulation NMI
    for (size_t v : {0x7FE4, 0x7FE6, 0x7FE8, 0x7FEE, 0x7FF4, 0x7FF8, 0x7FFE})
        EXPECT_EQ(word(image, v), halt & 0xFFFF) << "vector at $" << std::hex << (0x8000 + v);
    // The handlers start as the source says: sei, and rep #$30; Halt is rti.
    EXPECT_EQ(testutil::hex(image.substr(static_cast<size_t>(reset & 0x7FFF), 1)), "78");
    EXPECT_EQ(testutil::hex(image.substr(static_cast<size_t>(nmi & 0x7FFF), 2)), "c2 30");
    EXPECT_EQ(testutil::hex(image.substr(static_cast<size_t>(halt & 0x7FFF), 1)), "40");
}

TEST_F(Example, FontAndListingAgreeWithTheImage) {
    ASSERT_EQ(smc.size(), 512u + 32768u);
    std::string image = smc.substr(512);
    std::string font = ws.read("font.bin");
    ASSERT_FALSE(font.empty());
    long long at = asmtest::labelValue(lab, "Font");
    ASSERT_GE(at, 0x808000);
    EXPECT_TRUE(image.substr(static_cast<size_t>(at - 0x808000), font.size()) == font);
    EXPECT_EQ(asmtest::labelValue(lab, "FontEnd") - at, static_cast<long long>(font.size()));

    // Each public label's line is listed at its address; the first
    // instruction of the image is listed at $808000.
    for (const char* name : {"Reset", "Nmi"}) {
        char line[64];
        std::snprintf(line, sizeof line, "%06llx          public %s:\n", asmtest::labelValue(lab, name), name);
        EXPECT_NE(lis.find(line), std::string::npos) << line;
    }
    EXPECT_NE(lis.find("\n808000 ad1242   WaitVBlank: lda HVBJOY\n"), std::string::npos);
    // The include line itself is not listed; the lines of snes.inc are.
    EXPECT_EQ(lis.find("include \"snes.inc\""), std::string::npos);

    // A listing and a labels file do not change the image.
    ASSERT_EQ(ws.quelm({"game.asm"}).exitCode, 0);
    EXPECT_TRUE(ws.read("game.smc") == smc);
}

// The debug build: the same source with its DEBUG line taken out of the
// comment assembles too, and its Halt stops on a red screen (sep, ..., stp)
// where the release build returns.
TEST_F(Example, DebugBuildStopsInHalt) {
    std::string source = ws.read("game.asm");
    const size_t at = source.find("\n; DEBUG = 1\n");
    ASSERT_NE(at, std::string::npos);
    source.replace(at + 1, 2, "");
    ws.put("debug.asm", source);
    ASSERT_EQ(ws.quelm({"debug.asm", "labels"}).out, asmtest::cleanRun());
    const std::string image = ws.read("debug.smc").substr(512);
    const std::string debugLabels = ws.read("debug.lab");
    const size_t halt = static_cast<size_t>(asmtest::labelValue(debugLabels, "Halt") & 0x7FFF);
    EXPECT_EQ(testutil::hex(image.substr(halt, 2)), "e2 20");
    EXPECT_EQ(testutil::hex(image.substr(halt + 18, 1)), "db");
    EXPECT_EQ(asmtest::labelValue(debugLabels, "Nmi"), asmtest::labelValue(lab, "Nmi"));
}

}  // namespace
