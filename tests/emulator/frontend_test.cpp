// snesrun, the headless frontend, on a ROM of a few lines: it runs exactly
// the frames asked for, gives the same results every time, and writes the
// picture (PPM and PNG) and the 128 KB of work RAM.
#include <gtest/gtest.h>

#include <string>

#include "playerbuild.h"
#include "testutil.h"

namespace {

// Shows one colour on the whole screen and counts vertical blanks in the
// work RAM word $0010.
const char* const countingRom =
    "        org $008000\n"
    "reset:  sei\n"
    "        clc\n"
    "        xce\n"
    "        rep #$30\n"
    "        ldx.w #$1FFF\n"
    "        txs\n"
    "        sep #$20\n"
    "        lda #$80\n"
    "        sta $2100\n"
    "        stz $2121\n"
    "        lda #$5F\n"          // colour 0: red 31, green 10, blue 3 ($0D5F)
    "        sta $2122\n"
    "        lda #$0D\n"
    "        sta $2122\n"
    "        stz $212C\n"         // no layer: the screen shows colour 0
    "        lda #$0F\n"
    "        sta $2100\n"
    "        lda #$80\n"
    "        sta $4200\n"         // NMI at each vertical blank
    "        cli\n"
    "idle:   bra idle\n"
    "nmi:    rep #$20\n"
    "        inc $0010\n"
    "        sep #$20\n"
    "        lda $4210\n"
    "        rti\n"
    "        pad $00FFC0\n"
    "        dc.b \"FRONTEND TEST        \"\n"
    "        dc.b $20, 0, 5, 0, 1, 0, 0\n"
    "        dc.w $FFFF, 0\n"
    "        dc.w 0, 0, 0, 0, 0, nmi, 0, 0\n"
    "        dc.w 0, 0, 0, 0, 0, 0, reset, 0\n";

// GoogleTest builds a fresh fixture for each test, so each one assembles its own ROM in its own
// folder and names such as "a" can recur between tests. Results come back through files: the
// frontend writes them into that folder and the test reads them there.
class Frontend : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT that fails in SetUp keeps the test body from running, so a missing core is
        // reported once here and not as a string of failed runs.
        ASSERT_NE(emu::corePath()[0], '\0') << "the build found no SNES core: run sh "
                                                "tests/emulator/fetch-core.sh BUILD/snes-core as root";
        // The name matters: the assembler gets it relative to its working folder, and every run
        // below loads count.sfc, named after it.
        testutil::writeFile(dir.file("count.asm"), countingRom);
        testutil::RunResult r = testutil::run(testutil::quelmPath(), {"count.asm", "sfc"}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.out;
    }

    // All three outputs take their names from `name`, so two runs to be compared need different
    // names. Check the exit code before reading the files.
    testutil::RunResult runFrames(unsigned long frames, const std::string& name) {
        return testutil::run(emu::snesrunPath(),
                             {"--core", emu::corePath(), "--rom", dir.file("count.sfc"), "--frames",
                              std::to_string(frames), "--ppm", dir.file(name + ".ppm"), "--png",
                              dir.file(name + ".png"), "--wram", dir.file(name + ".wram"), "--quiet"},
                             dir.path());
    }

    // Puts together the little-endian counter that the ROM's NMI routine increments. Work RAM
    // offset 0x10 is the CPU's $0010, so bytes 2C 01 give 0x012C, 300. The casts stop a byte above
    // 0x7F from being sign-extended, and at() throws if the dump is too short.
    unsigned blanks(const std::string& name) {
        std::string wram = testutil::readFile(dir.file(name + ".wram"));
        return static_cast<uint8_t>(wram.at(0x10)) | static_cast<uint8_t>(wram.at(0x11)) << 8;
    }

    testutil::TempDir dir;
};

TEST_F(Frontend, RunsExactlyTheFramesAskedFor) {
    ASSERT_EQ(runFrames(10, "a").exitCode, 0);
    ASSERT_EQ(runFrames(40, "b").exitCode, 0);
    ASSERT_EQ(testutil::readFile(dir.file("a.wram")).size(), 0x20000u);
    // One vertical blank per video frame: 30 frames more, 30 blanks more.
    EXPECT_GT(blanks("a"), 5u);
    // The difference cancels the start-up time before the ROM turns its NMI on, which is why the
    // count of the short run has only a lower bound.
    EXPECT_EQ(blanks("b") - blanks("a"), 30u);
}

TEST_F(Frontend, GivesTheSameResultsEveryTime) {
    ASSERT_EQ(runFrames(20, "a").exitCode, 0);
    ASSERT_EQ(runFrames(20, "b").exitCode, 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two 128 KB binary strings.
    EXPECT_TRUE(testutil::readFile(dir.file("a.wram")) == testutil::readFile(dir.file("b.wram")));
    EXPECT_TRUE(testutil::readFile(dir.file("a.ppm")) == testutil::readFile(dir.file("b.ppm")));
}

TEST_F(Frontend, WritesThePictureAsPpmAndPng) {
    ASSERT_EQ(runFrames(5, "a").exitCode, 0);
    emu::Picture picture;
    ASSERT_TRUE(emu::parsePpm(testutil::readFile(dir.file("a.ppm")), picture));
    EXPECT_EQ(picture.width, 256u);
    EXPECT_EQ(picture.height, 224u);
    unsigned other = 0;
    for (unsigned y = 0; y < picture.height; ++y)
        for (unsigned x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.pixel(x, y);
            // Only the top five bits count, since the console's colours have no more: a green of
            // 10 widened to 82 still gives 82 >> 3 = 10.
            if ((p[0] >> 3) != 31 || (p[1] >> 3) != 10 || (p[2] >> 3) != 3) ++other;
        }
    EXPECT_EQ(other, 0u);

    // The PNG holds the same pixels, as an independent decoder reads them.
    testutil::RunResult r = testutil::run("convert", {dir.file("a.png"), "-depth", "8", "ppm:-"}, "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    emu::Picture fromPng;
    // parsePpm accepts only a maximum value of 255, hence the -depth 8 in the conversion.
    ASSERT_TRUE(emu::parsePpm(r.out, fromPng));
    EXPECT_EQ(fromPng.width, picture.width);
    EXPECT_EQ(fromPng.height, picture.height);
    EXPECT_TRUE(fromPng.rgb == picture.rgb);
}

TEST_F(Frontend, WritesThePictureOfEveryFrameToTheVideoStream) {
    testutil::RunResult r = testutil::run(
        emu::snesrunPath(),
        {"--core", emu::corePath(), "--rom", dir.file("count.sfc"), "--frames", "7", "--ppm",
         dir.file("last.ppm"), "--video", dir.file("video.ppm"), "--quiet"},
        dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Seven binary PPMs back to back, the last one the picture that --ppm writes.
    std::string video = testutil::readFile(dir.file("video.ppm"));
    std::string last = testutil::readFile(dir.file("last.ppm"));
    // Without this, two empty files would pass: 0 equals 7 * 0, the substrings match and the loop
    // has nothing to visit.
    ASSERT_FALSE(last.empty());
    ASSERT_EQ(video.size(), 7 * last.size());
    EXPECT_EQ(video.substr(6 * last.size()), last);
    // The step relies on the size check above; each slice must then start with a PPM header of its
    // own.
    for (size_t at = 0; at < video.size(); at += last.size()) {
        emu::Picture picture;
        EXPECT_TRUE(emu::parsePpm(video.substr(at, last.size()), picture)) << "picture " << at / last.size() + 1;
    }
}

TEST_F(Frontend, PngOfAVariedPictureReadsBackExactly) {
    emu::Picture picture{256, 224, {}};
    for (unsigned y = 0; y < 224; ++y)
        for (unsigned x = 0; x < 256; ++x) {
            // Runs of one colour of every length, and single pixels.
            unsigned run = (x / (1 + y % 37)) * 53 + y;
            // The casts keep the low byte. At x = 5, y = 0, run is 265, so red is 9, green is 1855
            // & 0xFF = 63 and blue is 0.
            picture.rgb.push_back(static_cast<uint8_t>(run));
            // Every third column takes its green from x, which interrupts repeats and makes the
            // compressor switch between literals and matches.
            picture.rgb.push_back(static_cast<uint8_t>(x % 3 ? run * 7 : x));
            picture.rgb.push_back(static_cast<uint8_t>(y * 11));
        }
    ASSERT_TRUE(emu::writePng(dir.file("v.png"), picture));
    testutil::RunResult r = testutil::run("convert", {dir.file("v.png"), "-depth", "8", "ppm:-"}, "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    emu::Picture back;
    ASSERT_TRUE(emu::parsePpm(r.out, back));
    EXPECT_TRUE(back.rgb == picture.rgb);
}

// Each case spoils one argument and leaves the others usable, so the exit code can be put down to
// that one. A core or ROM that can't be used gives 2.
TEST_F(Frontend, RefusesACoreThatIsNotNamedByAnAbsolutePath) {
    testutil::RunResult r = testutil::run(
        emu::snesrunPath(),
        {"--core", "bsnes_mercury_performance_libretro.so", "--rom", dir.file("count.sfc"), "--frames", "1"},
        dir.path());
    EXPECT_EQ(r.exitCode, 2);
    r = testutil::run(emu::snesrunPath(),
                      {"--core", dir.file("missing.so"), "--rom", dir.file("count.sfc"), "--frames", "1"},
                      dir.path());
    EXPECT_EQ(r.exitCode, 2);
    r = testutil::run(emu::snesrunPath(),
                      {"--core", emu::corePath(), "--rom", dir.file("missing.sfc"), "--frames", "1"},
                      dir.path());
    EXPECT_EQ(r.exitCode, 2);
    // Both files are good here but --frames is left out: a faulty command line gives 1, not 2.
    r = testutil::run(emu::snesrunPath(), {"--core", emu::corePath(), "--rom", dir.file("count.sfc")},
                      dir.path());
    EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
