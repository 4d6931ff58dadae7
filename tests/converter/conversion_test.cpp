// Conversion::run called in this process: the records it writes, in their
// order (frame 1 complete, the changes frame by frame, the closing record
// back to frame 1), played back from the two files with the stream decoder
// against the pictures; its console lines; and the counts it returns, for
// each way an animation can end, with and without frames read ahead.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion.h"
#include "framereader.h"
#include "streamdecoder.h"
#include "support.h"
#include "testutil.h"

using conv::Bytes;
using conv::Frame;

namespace {

using conv::Picture;

// Each frame differs from the one before in some tiles and many colours.
Picture picture(std::uint64_t seed) { return conv::blockPicture(seed, static_cast<std::uint8_t>(seed)); }

std::string frameName(int number) { return testutil::frameName("walk", number); }

// The run's base name is relative: the conversion works in the folder.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : before(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(before); }

private:
    std::filesystem::path before;
};

struct Ending {
    std::string name;
    std::string files;      // frame files 1, 2, ...: 'p' picture, 'r' refused (cut short), '-' none
    std::vector<int> shown; // frame after each record, by number
    bool endedAtMissingFrame;
    unsigned framesAhead;
};

void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class ConversionRun : public testing::TestWithParam<Ending> {};

TEST_P(ConversionRun, RecordsInOrderAndCounts) {
    const Ending& c = GetParam();
    testutil::TempDir dir;
    std::vector<Picture> pictures(c.files.size() + 1);
    for (std::size_t k = 0; k < c.files.size(); ++k) {
        const int number = static_cast<int>(k + 1);
        pictures[number] = picture(number);
        const Bytes pcx = conv::makePcx(pictures[number].pixels, pictures[number].rgb);
        if (c.files[k] == 'p')
            testutil::writeFile(dir.file(frameName(number)), conv::toString(pcx));
        else if (c.files[k] == 'r')
            testutil::writeFile(dir.file(frameName(number)), conv::toString(pcx).substr(0, 1000));
    }

    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    Conversion::Activity activity;
    Conversion::Result result;
    {
        InFolder in(dir.path());
        result = Conversion::run("walk", c.framesAhead, console, activity);
    }
    std::string printed;
    std::rewind(console);
    for (int ch; (ch = std::fgetc(console)) != EOF;) printed += static_cast<char>(ch);
    std::fclose(console);

    // Every record from where the table says, applied in turn: the picture
    // after each must be the frame it leads to.
    StreamDecoder decoder(dir.file("walk"));
    ASSERT_TRUE(decoder.isOpen()) << decoder.getError();
    ASSERT_EQ(decoder.getRecordCount(), c.shown.size());
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
        ASSERT_TRUE(decoder.playNextRecord()) << decoder.getError();
        const Frame expected = pictures[c.shown[i]].frame();
        const Frame played{std::vector<std::uint16_t>(decoder.getSnesPalette(), decoder.getSnesPalette() + 256),
                           Bytes(decoder.getSnesData(), decoder.getSnesData() + conv::tileDataLength)};
        EXPECT_TRUE(played == expected) << "picture after record " << i;
    }
    EXPECT_TRUE(decoder.dataEndsBehindLastRecord());

    // The lengths as the test's own reader finds them in the files: one
    // line per record, complete first, and totals that add them up.
    std::vector<Frame> frames;
    std::vector<std::size_t> compressedLengths;
    std::vector<std::uint16_t> recordLengths;
    ASSERT_EQ(conv::playFiles(conv::toBytes(testutil::readFile(dir.file("walk.SAF"))),
                              conv::toBytes(testutil::readFile(dir.file("walk.SAD"))), frames,
                              compressedLengths, recordLengths),
              "");
    ASSERT_EQ(recordLengths.size(), c.shown.size());
    std::string lines;
    std::uint32_t animationTotal = 0, compressedTotal = 0;
    for (std::size_t i = 0; i < c.shown.size(); ++i) {
        lines += frameName(c.shown[i]) + " : (" + std::to_string(recordLengths[i]) + ") " +
                 std::to_string(compressedLengths[i]) + "\n";
        animationTotal += recordLengths[i];
        compressedTotal += static_cast<std::uint32_t>(compressedLengths[i]);
    }
    if (!c.shown.empty()) {
        EXPECT_EQ(recordLengths[0], conv::firstRecordLength);
    }
    EXPECT_EQ(printed, lines + std::to_string(animationTotal) + " animation bytes\n" +
                           std::to_string(compressedTotal) + " compressed bytes\n");

    const bool converted = !c.shown.empty();
    EXPECT_EQ(result.firstFrameRead, converted);
    EXPECT_EQ(result.endedAtMissingFrame, c.endedAtMissingFrame);
    EXPECT_EQ(result.closingRecordSaved, converted);
    EXPECT_TRUE(result.filesWritten);
    EXPECT_EQ(result.framesConverted, converted ? c.shown.size() - 1 : 0u);
    EXPECT_EQ(result.recordsSaved, c.shown.size());
    EXPECT_EQ(result.animationTotal, animationTotal);
    EXPECT_EQ(result.compressedTotal, compressedTotal);
}

// Each ending in turn, reading each frame in turn and ahead.
std::vector<Ending> endings() {
    const Ending base[] = {
        {"ThreeFrames", "ppp", {1, 2, 3, 1}, true, 0},
        {"EndsAtMissingFrame", "pp-p", {1, 2, 1}, true, 0},
        {"EndsAtRefusedFrame", "pprp", {1, 2, 1}, false, 0},
        {"FrameOneAlone", "p", {1, 1}, true, 0},
        {"FrameOneRefused", "rp", {}, false, 0},
    };
    std::vector<Ending> all;
    for (const Ending& e : base) {
        all.push_back(e);
        all.back().name += "InTurn";
        all.push_back(e);
        all.back().name += "ReadAhead";
        all.back().framesAhead = FrameReader::defaultFramesAhead;
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Endings, ConversionRun, testing::ValuesIn(endings()), testutil::CaseName());

}  // namespace
