// The stream decoder that the preview is made with: it plays written files
// back to every frame, and names what is wrong with files that are not
// sound.
#include <gtest/gtest.h>

#include <functional>

#include "animator.h"
#include "compress.h"
#include "filesave.h"
#include "pcxfile.h"
#include "streamdecoder.h"
#include "support.h"
#include "testutil.h"

using conv::Bytes;

namespace {

// The output starts at the compressor's longest possible length because compress writes through a
// bare pointer, and is then cut to the length it returns. The record length passes as 16 bits, so
// records have to stay below 65536 bytes.
Bytes compressed(const Bytes& record) {
    Bytes out(Compressor::maxCompressedLength(static_cast<std::uint32_t>(record.size())));
    out.resize(Compressor().compress(record.data(), static_cast<std::uint16_t>(record.size()), out.data()));
    return out;
}

// Writes the records as a run does: dir/walk.SAF and dir/walk.SAD.
void writeRun(const testutil::TempDir& dir, const std::vector<Bytes>& records) {
    FileSaver saver(dir.file("walk"));
    for (const Bytes& record : records) {
        const Bytes codes = compressed(record);
        saver.saveData(codes.data(), static_cast<std::uint32_t>(codes.size()),
                       static_cast<std::uint16_t>(record.size()));
    }
    ASSERT_TRUE(saver.close());
    ASSERT_TRUE(saver.putInPlace());
}

// The same seed gives the same frame, so a failure can be repeated.
conv::Frame randomFrame(std::uint64_t seed) {
    conv::Random random(seed);
    conv::Frame f;
    // Bit 15 stays clear because a SNES colour has 15 bits and the player rejects records that set
    // it.
    for (std::uint16_t& c : f.palette) c = static_cast<std::uint16_t>(random.next() & 0x7FFF);
    // Runs of changed bytes here and there, some long enough for breaks.
    for (int run = 0; run < 40; ++run) {
        // The start is at most 48199 and the length at most 2999, so the last byte written is
        // 51197, inside the 51200 tile bytes. Runs may overlap.
        const std::uint32_t start = random.below(conv::tileDataLength - 3000);
        const std::uint32_t length = random.below(3000);
        for (std::uint32_t k = 0; k < length; ++k) f.tiles[start + k] = random.byte();
    }
    return f;
}

TEST(StreamDecoder, PlaysEveryRecordBackToItsFrame) {
    std::vector<conv::Frame> frames;
    for (int n = 0; n < 6; ++n) frames.push_back(randomFrame(static_cast<std::uint64_t>(n) + 60));
    frames.push_back(frames.front());  // the closing record
    std::vector<Bytes> records;
    Animator animator;
    Bytes buffer(Animator::recordBufferLength);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::unique_ptr<PcxFile> current = PcxFileProbe::frame(frames[i]);
        // Record 0 holds the whole first frame; each later one holds only what changed since the
        // frame before. The record is copied out at the end of the pass because the next pass
        // writes over the same buffer.
        const std::uint16_t length =
            i == 0 ? animator.writeOutFirstScreenData(*current, buffer.data())
                   : animator.evaluateDifferences(*PcxFileProbe::frame(frames[i - 1]), *current, buffer.data());
        records.emplace_back(buffer.begin(), buffer.begin() + length);
    }
    testutil::TempDir dir;
    writeRun(dir, records);

    StreamDecoder decoder(dir.file("walk"));
    ASSERT_TRUE(decoder.isOpen()) << decoder.getError();
    ASSERT_EQ(decoder.getRecordCount(), frames.size());
    conv::Player player;  // written from the format, not from the converter
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Decoder and player advance together, one record per pass. The decoder reads the
        // compressed files while the player takes the records as they were before compression, so
        // its break count is an independent value to compare with.
        ASSERT_TRUE(decoder.playNextRecord()) << decoder.getError();
        ASSERT_EQ(player.apply(records[i], i == 0), "");
        const conv::Frame got{std::vector<std::uint16_t>(decoder.getSnesPalette(), decoder.getSnesPalette() + 256),
                              Bytes(decoder.getSnesData(), decoder.getSnesData() + conv::tileDataLength)};
        EXPECT_TRUE(got == frames[i]) << "after record " << i;
        EXPECT_EQ(decoder.getBreakMarkers(), static_cast<unsigned>(player.breakMarkers)) << "record " << i;
    }
    // The call after the last record returns false just as a failure does; only the empty error
    // text tells the two apart.
    EXPECT_FALSE(decoder.playNextRecord());
    EXPECT_TRUE(decoder.dataEndsBehindLastRecord()) << decoder.getError();
    EXPECT_EQ(decoder.getError(), "");
}

// The bytes that one record sends: 2 per colour, and the tile bytes.
TEST(StreamDecoder, CountsTransfersAndBreaks) {
    // Words are low byte first. Tile offsets count words, so 0x0010 is byte 32 and 0x0100 is byte
    // 512. The transfer total is 4 colour bytes + 2 + 4 tile bytes = 10; heads and markers do not
    // count.
    const Bytes record = {0x04, 0x00, 0x07, 0x11, 0x11, 0x22, 0x22, 0xFF, 0xFF,     // colours 7 and 8
                          0x10, 0x00, 0x02, 0x00, 0xAA, 0xBB,                       // 2 tile bytes at 32
                          0xFE, 0xFF, 0x00, 0x01, 0x04, 0x00, 1, 2, 3, 4,           // a break, 4 at 512
                          0xFF, 0xFF};
    testutil::TempDir dir;
    writeRun(dir, {record});
    StreamDecoder decoder(dir.file("walk"));
    ASSERT_TRUE(decoder.playNextRecord()) << decoder.getError();
    EXPECT_EQ(decoder.getBreakMarkers(), 1u);
    EXPECT_EQ(decoder.getTransferBytes(), 10u);
    EXPECT_EQ(decoder.getSnesPalette()[8], 0x2222);
    EXPECT_EQ(decoder.getSnesData()[513], 2);
}

struct Fault {
    const char* name;
    std::vector<Bytes> records;
    std::function<void(Bytes& table, Bytes& data)> spoil;
    std::string error;
    std::size_t played = 0;  // records played back before the fault
};

void PrintTo(const Fault& c, std::ostream* os) { *os << c.name; }

class StreamFault : public ::testing::TestWithParam<Fault> {};

TEST_P(StreamFault, IsNamed) {
    testutil::TempDir dir;
    writeRun(dir, GetParam().records);
    Bytes table = conv::toBytes(testutil::readFile(dir.file("walk.SAF")));
    Bytes data = conv::toBytes(testutil::readFile(dir.file("walk.SAD")));
    GetParam().spoil(table, data);
    testutil::writeFile(dir.file("walk.SAF"), conv::toString(table));
    testutil::writeFile(dir.file("walk.SAD"), conv::toString(data));
    StreamDecoder decoder(dir.file("walk"));
    std::size_t played = 0;
    while (decoder.playNextRecord()) ++played;
    EXPECT_EQ(played, GetParam().played) << "the answer, not only the message";
    if (decoder.getError().empty()) {
        EXPECT_FALSE(decoder.dataEndsBehindLastRecord());
    }
    EXPECT_EQ(decoder.getError(), dir.file(GetParam().error));
    EXPECT_FALSE(decoder.playNextRecord()) << "nothing plays after a fault";
}

// The shortest sound record: an empty colour section and an empty tile section, each only its end
// marker.
const Bytes twoEnds = {0xFF, 0xFF, 0xFF, 0xFF};
void unchanged(Bytes&, Bytes&) {}

INSTANTIATE_TEST_SUITE_P(
    Files, StreamFault,
    ::testing::Values(
        Fault{"NoTerminator", {twoEnds}, [](Bytes& t, Bytes&) { t.resize(t.size() - 6); },
              "walk.SAF: has no terminator of six bytes FF at its end"},
        Fault{"BytesBehindTerminator", {twoEnds}, [](Bytes& t, Bytes&) { t.push_back(0); },
              "walk.SAF: has no terminator of six bytes FF at its end"},
        Fault{"OffsetInTheUpperHalfOfABank", {twoEnds, twoEnds}, [](Bytes& t, Bytes&) { t[7] = 0x80; },
              "walk.SAF: entry 1: a position with an in-bank offset of 32768 or more"},
        Fault{"RecordNotWhereTheTableSays", {twoEnds, twoEnds}, [](Bytes& t, Bytes&) { t[6] += 1; },
              "walk.SAD: record 1: does not start where the data file has come to", 1},
        Fault{"DataCutShort", {twoEnds, twoEnds}, [](Bytes&, Bytes& d) { d.pop_back(); },
              "walk.SAD: record 1: the data file ends inside the record", 1},
        Fault{"DataLeftOver", {twoEnds}, [](Bytes&, Bytes& d) { d.push_back(0); },
              "walk.SAD: holds bytes behind the last record", 1},
        Fault{"CodePastItsStream", {twoEnds}, [](Bytes&, Bytes& d) { d = {0x02, 0xFF, 0x01, 0xFF}; },
              "walk.SAD: record 0: a code reaches past its byte stream"},
        Fault{"ColourEntryPastThePalette", {{0x04, 0x00, 0xFF, 1, 0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF}}, unchanged,
              "walk.SAD: record 0: a colour entry outside the palette"},
        // Three bytes: one colour and a byte that would make the ends line up.
        Fault{"ColourEntryOfOddLength", {{0x03, 0x00, 0x00, 0xAA, 0xBB, 0xFF, 0xFF, 0xFF, 0xFF}}, unchanged,
              "walk.SAD: record 0: a colour entry outside the palette"},
        Fault{"ColourEntryOfNoColour", {{0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}}, unchanged,
              "walk.SAD: record 0: a colour entry outside the palette"},
        Fault{"TileEntryPastTheTiles", {{0xFF, 0xFF, 0xFF, 0x63, 0x04, 0x00, 1, 2, 3, 4, 0xFF, 0xFF}}, unchanged,
              "walk.SAD: record 0: a tile entry outside the tile data"},
        Fault{"LastTileEntryRunsToTheRecordEnd", {{0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00, 0xAA, 0xBB}}, unchanged,
              "walk.SAD: record 0: ends before its end markers"},
        Fault{"TileEntryPastTheRecordEnd", {{0xFF, 0xFF, 0x00, 0x00, 0x04, 0x00, 0xAA, 0xBB}}, unchanged,
              "walk.SAD: record 0: a tile entry outside the tile data"},
        Fault{"BreakBeforeTheEnd", {{0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}}, unchanged,
              "walk.SAD: record 0: a break marker that no tile entry follows"},
        Fault{"NoTileSectionEnd", {{0xFF, 0xFF}}, unchanged, "walk.SAD: record 0: ends before its end markers"},
        // One byte: the even stream has it, the odd stream nothing; the
        // record is too short for any marker, and is named so, not read on.
        Fault{"RecordOfOneByte", {{0xFF}, twoEnds}, unchanged, "walk.SAD: record 0: ends before its end markers"},
        Fault{"BytesBehindTheEnds", {{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}}, unchanged,
              "walk.SAD: record 0: holds bytes behind the end markers"}),
    testutil::CaseName());

// Given the lengths a run wrote, the decoder reads no further: a table that
// goes on for ever (/dev/zero) ends at its length, and data behind the
// length given is not there.
TEST(StreamDecoder, ReadsNoFurtherThanTheLengthsGiven) {
    testutil::TempDir dir;
    writeRun(dir, {twoEnds, twoEnds});
    const std::string table = dir.file("walk.SAF"), data = dir.file("walk.SAD");
    const std::uint64_t tableLength = testutil::readFile(table).size(), dataLength = testutil::readFile(data).size();
    {
        StreamDecoder whole({table, "walk.SAF", tableLength}, {data, "walk.SAD", dataLength});
        EXPECT_TRUE(whole.playNextRecord());
        EXPECT_TRUE(whole.playNextRecord());
        EXPECT_TRUE(whole.dataEndsBehindLastRecord()) << whole.getError();
    }
    if (testutil::fileExists("/dev/zero")) {
        StreamDecoder endless({"/dev/zero", "walk.SAF", tableLength}, {data, "walk.SAD", dataLength});
        EXPECT_FALSE(endless.isOpen());
        EXPECT_EQ(endless.getError(), "walk.SAF: has no terminator of six bytes FF at its end");
    }
    StreamDecoder cut({table, "walk.SAF", tableLength}, {data, "walk.SAD", dataLength - 1});
    EXPECT_TRUE(cut.playNextRecord());
    EXPECT_FALSE(cut.playNextRecord());
    EXPECT_EQ(cut.getError(), "walk.SAD: record 1: the data file ends inside the record");
}

TEST(StreamDecoder, MissingFilesAreNamed) {
    testutil::TempDir dir;
    StreamDecoder none(dir.file("walk"));
    EXPECT_FALSE(none.isOpen());
    EXPECT_EQ(none.getError(), dir.file("walk.SAF") + ": cannot be opened");
    testutil::writeFile(dir.file("walk.SAF"), std::string(6, '\xFF'));
    StreamDecoder noData(dir.file("walk"));
    EXPECT_EQ(noData.getError(), dir.file("walk.SAD") + ": cannot be opened");
    // A table that is wrong is named before the missing data file.
    testutil::writeFile(dir.file("walk.SAF"), std::string("\x00\x80\x00\x00\x04\x00", 6) + std::string(6, '\xFF'));
    StreamDecoder badTable(dir.file("walk"));
    EXPECT_FALSE(badTable.isOpen());
    EXPECT_EQ(badTable.getError(),
              dir.file("walk.SAF") + ": entry 0: a position with an in-bank offset of 32768 or more");
    testutil::TempDir folders;
    testutil::makeDirs(folders.file("walk.SAF"));
    StreamDecoder folder(folders.file("walk"));
    EXPECT_FALSE(folder.isOpen());
    EXPECT_EQ(folder.getError().substr(0, folders.file("walk.SAF").size() + 2), folders.file("walk.SAF") + ": ");
    EXPECT_NE(folder.getError().find("cannot be"), std::string::npos) << folder.getError();
}

}  // namespace
