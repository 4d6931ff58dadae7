// animconv reads and converts the next frames on a second thread while it
// compresses. Its outputs must be those of the same program reading each
// frame in turn (animconv_sequential, the same driver given no frames to
// read ahead): standard output, standard error, exit status and
// both files, byte for byte, on an animation that changes in most of its
// picture from frame to frame, however its sequence ends. Both are also
// played back with the test decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framereader.h"
#include "filename.h"
#include "support.h"
#include "testutil.h"

using conv::Bytes;
using conv::Frame;

namespace {

const int frameCount = 40;

std::string frameName(int k) { return testutil::frameName("land", k); }

// Frame k of a landscape scrolling sideways in layers, each at its own
// speed, over a ground of noise, with 16 colours cycling through the
// palette: most tiles and some colours change from one frame to the next.
struct Picture {
    Bytes pixels = Bytes(conv::pixelCount);
    Bytes rgb = Bytes(768);
    Frame frame() const { return Frame{conv::snesPalette(rgb), conv::tilesFromPixels(pixels)}; }
};

Picture landscape(int k) {
    Picture p;
    conv::Random noise(99);
    for (int y = 0; y < conv::height; ++y) {
        const int speed = y < 60 ? 0 : y < 120 ? 1 : y < 160 ? 2 : 5;
        for (int x = 0; x < conv::width; ++x) {
            const int u = x + speed * k;
            std::uint8_t c;
            if (speed == 0) c = static_cast<std::uint8_t>(240 + (x / 20 + y / 6) % 16);  // cycling sky
            else if (speed == 1) c = static_cast<std::uint8_t>(16 + (u / 7 + y / 5) % 24);
            else if (speed == 2) c = static_cast<std::uint8_t>(64 + ((u * 3) / 11 + y) % 40);
            else c = static_cast<std::uint8_t>(128 + (u % 29 < 3 ? noise.below(64) : (u / 9) % 8));
            p.pixels[y * conv::width + x] = c;
        }
    }
    for (int i = 0; i < 256; ++i) {
        p.rgb[3 * i] = static_cast<std::uint8_t>(i * 5);
        p.rgb[3 * i + 1] = static_cast<std::uint8_t>(i * 3 + 17);
        p.rgb[3 * i + 2] = static_cast<std::uint8_t>(255 - i);
    }
    for (int i = 0; i < 16; ++i) {
        const int j = (i + k) % 16;
        p.rgb[3 * (240 + i)] = static_cast<std::uint8_t>(16 * j);
        p.rgb[3 * (240 + i) + 1] = static_cast<std::uint8_t>(100 + 8 * j);
        p.rgb[3 * (240 + i) + 2] = 250;
    }
    return p;
}

// How one frame file is spoiled so that the reader refuses it.
enum Spoil { cutShort, noMarker, fourPlanes };

struct Ending {
    const char* name;
    int refusedFrame;  // 0: none; the sequence ends at the missing frame
    Spoil spoil;
};

void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class ReadAhead : public ::testing::TestWithParam<Ending> {};

TEST_P(ReadAhead, SameOutputsAsReadingInTurn) {
    const Ending& ending = GetParam();
    testutil::TempDir dir;
    std::vector<Picture> pictures;
    for (int k = 1; k <= frameCount; ++k) {
        pictures.push_back(landscape(k));
        Bytes file = conv::makePcx(pictures.back().pixels, pictures.back().rgb);
        if (k == ending.refusedFrame) {
            if (ending.spoil == cutShort) file.resize(file.size() - 100);
            if (ending.spoil == noMarker) file[file.size() - 769] = 0x0D;
            if (ending.spoil == fourPlanes) file[65] = 4;
        }
        testutil::writeFile(dir.file(frameName(k)), conv::toString(file));
    }

    struct Outputs {
        testutil::RunResult run;
        std::string table, data;
    };
    auto convert = [&](const std::string& program) {
        Outputs o;
        o.run = testutil::run(program, {"land"}, dir.path());
        o.table = testutil::readFile(dir.file("land.SAF"));
        o.data = testutil::readFile(dir.file("land.SAD"));
        return o;
    };
    const Outputs inTurn = convert(ANIMCONV_SEQUENTIAL_PATH);
    const Outputs ahead = convert(testutil::animconvPath());
    EXPECT_EQ(ahead.run.out, inTurn.run.out);
    EXPECT_EQ(ahead.run.err, inTurn.run.err);
    EXPECT_EQ(ahead.run.exitCode, inTurn.run.exitCode);
    EXPECT_TRUE(ahead.table == inTurn.table) << "frame tables differ";
    EXPECT_TRUE(ahead.data == inTurn.data) << "frame data files differ";

    // What the files hold: every frame before the refused one (or all of
    // them), then frame 1 again; nothing when frame 1 is refused.
    const int lastFrame = ending.refusedFrame ? ending.refusedFrame - 1 : frameCount;
    std::vector<Frame> expected;
    for (int k = 1; k <= lastFrame; ++k) expected.push_back(pictures[k - 1].frame());
    if (lastFrame > 0) expected.push_back(pictures[0].frame());
    std::vector<Frame> played;
    std::vector<std::size_t> compressedLengths;
    std::vector<std::uint16_t> recordLengths;
    EXPECT_EQ(conv::playFiles(conv::toBytes(ahead.table), conv::toBytes(ahead.data), played,
                              compressedLengths, recordLengths),
              "");
    ASSERT_EQ(played.size(), expected.size());
    for (std::size_t i = 0; i < played.size(); ++i) EXPECT_TRUE(played[i] == expected[i]) << "record " << i;
    // The frames change a lot: most records hold several kilobytes.
    std::size_t large = 0;
    for (std::uint16_t length : recordLengths) large += length > 8192;
    if (lastFrame > 1) {
        EXPECT_GT(large, recordLengths.size() / 2);
    }
    EXPECT_EQ(ahead.run.exitCode, ending.refusedFrame ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, ReadAhead,
                         ::testing::Values(Ending{"MissingFrame", 0, cutShort},
                                           Ending{"RefusedInTheMiddle", 17, cutShort},
                                           Ending{"RefusedLastFile", frameCount, noMarker},
                                           Ending{"RefusedFrame2", 2, fourPlanes},
                                           Ending{"RefusedFrame1", 1, fourPlanes}),
                         testutil::CaseName());

// The order of the frames that FrameReader hands out, reading ahead by
// 0, 1, 2 and 9 frames: frame 1, the following frames up to the first that
// is refused or missing, then frame 1 again; only frame 1 when it is
// refused. Behind the last frame there is nothing.
struct Order {
    const char* name;
    std::vector<int> present;  // frame numbers with a readable file
    std::vector<int> refused;  // frame numbers with a file that is refused
    std::vector<std::pair<int, int>> expected;  // frame number, readOk
};

void PrintTo(const Order& c, std::ostream* os) { *os << c.name; }

class FrameOrder : public ::testing::TestWithParam<Order> {};

TEST_P(FrameOrder, ForEveryReadAhead) {
    const Order& order = GetParam();
    testutil::TempDir dir;
    const Picture p = landscape(3);
    const Bytes good = conv::makePcx(p.pixels, p.rgb);
    Bytes bad = good;
    bad[3] = 4;  // 4 bits per pixel
    for (int k : order.present) testutil::writeFile(dir.file(frameName(k)), conv::toString(good));
    for (int k : order.refused) testutil::writeFile(dir.file(frameName(k)), conv::toString(bad));
    for (unsigned ahead : {0u, 1u, 2u, 9u}) {
        Filename filename(dir.file("land"));
        FrameReader reader(filename, ahead);
        for (const auto& frame : order.expected) {
            std::string name;
            std::uint8_t readOk = 7;
            std::unique_ptr<PcxFile> picture = reader.next(name, readOk);
            EXPECT_EQ(name, dir.file(frameName(frame.first))) << "reading ahead " << ahead;
            EXPECT_EQ(readOk, frame.second) << name << ", reading ahead " << ahead;
            ASSERT_NE(picture, nullptr);
            if (readOk) {
                EXPECT_TRUE(PcxFileProbe::contents(*picture) == p.frame());
            }
        }
        std::string name = "x";
        std::uint8_t readOk = 7;
        EXPECT_EQ(reader.next(name, readOk), nullptr) << "reading ahead " << ahead;
        EXPECT_EQ(name, "");
        EXPECT_EQ(readOk, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, FrameOrder,
    ::testing::Values(Order{"NoFrame", {}, {}, {{1, 0}}},
                      Order{"FrameOneRefused", {2, 3}, {1}, {{1, 0}}},
                      Order{"OneFrame", {1}, {}, {{1, 1}, {2, 0}, {1, 1}}},
                      Order{"GapAtThree", {1, 2, 4, 5}, {}, {{1, 1}, {2, 1}, {3, 0}, {1, 1}}},
                      Order{"RefusedAtThree", {1, 2, 4}, {3}, {{1, 1}, {2, 1}, {3, 0}, {1, 1}}},
                      Order{"TwelveFrames", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {},
                            {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1},
                             {10, 1}, {11, 1}, {12, 1}, {13, 0}, {1, 1}}}),
    testutil::CaseName());

// A reader given up before its frames were all taken stops its thread and
// drops what it read.
TEST(FrameReader, GivenUpEarly) {
    testutil::TempDir dir;
    const Picture p = landscape(5);
    for (int k = 1; k <= 30; ++k) testutil::writeFile(dir.file(frameName(k)), conv::toString(conv::makePcx(p.pixels, p.rgb)));
    for (int taken = 0; taken < 3; ++taken) {
        Filename filename(dir.file("land"));
        FrameReader reader(filename, 2);
        for (int i = 0; i < taken; ++i) {
            std::string name;
            std::uint8_t readOk = 0;
            EXPECT_NE(reader.next(name, readOk), nullptr);
            EXPECT_EQ(readOk, 1);
        }
    }
}

}  // namespace
