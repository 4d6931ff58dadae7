// The example game (examples/game) on the console: quelm's sfc file, loaded
// as it is into the emulator core, boots and shows on every video frame the
// picture the program draws: the greeting and the frame counter in the font
// of font.bin on the backdrop colour. The internal header is checked by a
// reader written from the cartridge header format.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "playerbuild.h"
#include "romheader.h"
#include "testutil.h"

namespace {

unsigned byteAt(const std::string& s, size_t at) { return static_cast<unsigned char>(s.at(at)); }
unsigned wordAt(const std::string& s, size_t at) { return byteAt(s, at) | byteAt(s, at + 1) << 8; }

// The image offset of a LoROM address.
size_t romOffset(long address) { return size_t(address >> 16 & 0x7F) * 0x8000 + (size_t(address) & 0x7FFF); }

// The screen the program draws: BG1 in mode 0 with 2-bit tiles of `font`,
// colours from `palette` (BGR555) and the tile number of each of the 32 x 32
// map positions (0, the blank glyph, where the program writes nothing).
struct Screen {
    std::string font;
    unsigned palette[4] = {};
    std::vector<int> tiles = std::vector<int>(32 * 32, 0);

    // The colour of the picture's pixel (x, y) as 5-bit red, green and blue.
    // With a vertical scroll of 0 the first line shown is line 1 of the
    // layer: the console starts the picture one line into it.
    void colourAt(unsigned x, unsigned pictureY, unsigned rgb[3]) const {
        unsigned y = (pictureY + 1) % 256;
        unsigned tile = static_cast<unsigned>(tiles[(y / 8) * 32 + x / 8]);
        size_t row = tile * 16 + (y % 8) * 2;
        unsigned bit = 7 - x % 8;
        unsigned index = 0;
        if (row + 1 < font.size())
            index = (byteAt(font, row) >> bit & 1) | (byteAt(font, row + 1) >> bit & 1) << 1;
        unsigned colour = palette[index];  // colour 0 of BG1 is transparent: the backdrop, also colour 0
        rgb[0] = colour & 31;
        rgb[1] = colour >> 5 & 31;
        rgb[2] = colour >> 10 & 31;
    }
};

// The pixels of the top 224 lines that differ from `screen`; the first one
// is described in `first`.
unsigned countDifferences(const emu::Picture& picture, const Screen& screen, std::string& first) {
    unsigned differences = 0;
    for (unsigned y = 0; y < 224 && y < picture.height; ++y) {
        for (unsigned x = 0; x < 256; ++x) {
            unsigned want[3];
            screen.colourAt(x, y, want);
            const uint8_t* got = picture.pixel(x, y);
            bool same = true;
            for (int c = 0; c < 3; ++c) same = same && (got[c] >> 3) == want[c];
            if (same) continue;
            if (differences++ == 0) {
                char text[128];
                std::snprintf(text, sizeof text, "(%u, %u) is %u %u %u, expected %u %u %u at 5 bits", x, y,
                              got[0] >> 3, got[1] >> 3, got[2] >> 3, want[0], want[1], want[2]);
                first = text;
            }
        }
    }
    return differences;
}

class Game : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(emu::corePath()[0], '\0') << "the build found no SNES core: run sh "
                                                "tests/emulator/fetch-core.sh BUILD/snes-core as root";
        std::string folder = testutil::repoDir() + "/examples/game";
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            testutil::writeFile(work.file(entry.path().filename().string()),
                                testutil::readFile(entry.path().string()));
        testutil::RunResult r = testutil::run(testutil::quelmPath(), {"game.asm", "sfc", "labels"}, work.path());
        ASSERT_EQ(r.exitCode, 0) << r.out;
        sfc = testutil::readFile(work.file("game.sfc"));
        ASSERT_TRUE(emu::parseLabels(testutil::readFile(work.file("game.lab")), labels));
    }

    long label(const char* name) {
        EXPECT_EQ(labels.count(name), 1u) << name << " missing from game.lab";
        return labels[name];
    }

    testutil::TempDir work;
    std::string sfc;
    emu::Labels labels;
};

TEST_F(Game, HeaderAsAHeaderReaderSeesIt) {
    testutil::LoRomHeader header;
    ASSERT_TRUE(testutil::readLoRomHeader(sfc, header));
    EXPECT_EQ(sfc.size(), 0x8000u);
    EXPECT_EQ(header.mapMode, 0x20u);
    EXPECT_GE(1024u << header.romSize, sfc.size());
    EXPECT_EQ(header.checksum, testutil::consoleChecksum(sfc));
    EXPECT_EQ(header.complement ^ header.checksum, 0xFFFFu);
    EXPECT_EQ(static_cast<long>(header.resetVector), label("Reset") & 0xFFFF);
}

TEST_F(Game, BootsAndShowsItsPictureOnEveryFrame) {
    // What the program puts on the screen, from its ROM and its labels.
    Screen screen;
    screen.font = testutil::readFile(work.file("font.bin"));
    ASSERT_FALSE(screen.font.empty());
    size_t palette = romOffset(label("Palette"));
    for (int i = 0; i < 4; ++i) screen.palette[i] = wordAt(sfc, palette + 2 * i);
    long map = label("TILEMAP");
    size_t greeting = romOffset(label("Greeting"));
    long at = label("GREETPOS") - map;
    for (size_t i = greeting; byteAt(sfc, i) != static_cast<unsigned>(label("TEXT_END")); ++i)
        screen.tiles.at(at++) = static_cast<int>(byteAt(sfc, i));
    long counter = label("COUNTPOS") - map;
    long digit0 = label("GL_DIGIT0");
    long frameWord = label("frame");

    // 300 video frames: the counter's low byte runs through every value and
    // wraps; the run writes a snapshot on each frame the counter changes.
    const unsigned long frames = 300;
    std::string snapshots = work.file("snapshots");
    testutil::makeDirs(snapshots);
    ASSERT_EQ(emu::runWatching(work.file("game.sfc"), frames, frameWord, snapshots), "");
    std::vector<emu::Snapshot> shots = emu::readSnapshots(snapshots);
    ASSERT_GE(shots.size(), frames - 10);

    // The counter in the picture trails the count in work RAM by the frames
    // between the program's write to video memory and the picture's output;
    // whatever that lag is, it is the same on every frame.
    long lag = -1;
    unsigned long previousFrame = 0;
    unsigned previousCount = 0;
    for (const emu::Snapshot& s : shots) {
        SCOPED_TRACE("video frame " + std::to_string(s.frame));
        unsigned count = s.word(frameWord);
        if (previousFrame != 0) {
            EXPECT_EQ(s.frame, previousFrame + 1);  // one snapshot per video frame
            EXPECT_EQ(count, (previousCount + 1) & 0xFFFF);
        }
        previousFrame = s.frame;
        previousCount = count;
        ASSERT_EQ(s.picture.width, 256u);
        ASSERT_GE(s.picture.height, 224u);

        std::string first;
        bool matched = false;
        for (long tryLag = (lag < 0 ? 0 : lag); tryLag <= (lag < 0 ? 2 : lag) && !matched; ++tryLag) {
            unsigned shown = (count - static_cast<unsigned>(tryLag)) & 0xFF;
            screen.tiles.at(counter) = static_cast<int>(digit0 + (shown >> 4));
            screen.tiles.at(counter + 1) = static_cast<int>(digit0 + (shown & 15));
            if (countDifferences(s.picture, screen, first) == 0) {
                matched = true;
                lag = tryLag;
            }
        }
        EXPECT_TRUE(matched) << "count " << count << ", lag " << lag << ": " << first;
    }
    EXPECT_GE(lag, 0);
}

}  // namespace
