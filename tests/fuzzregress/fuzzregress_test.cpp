// The fuzz targets' properties as ordinary tests: every seed of
// fuzz/corpus and every input kept from a finding (inputs/<target>/) is
// replayed through the same checks that the fuzz targets run (fuzz/checks.h).
// Below them, tests of the independent readers themselves: each must reject
// what the formats forbid, or the checks would prove nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

#include "checks.h"
#include "formats.h"
#include "testutil.h"

namespace {

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && name.back() != '~' && name.rfind(".sh") != name.size() - 3)
                names.push_back(folder + "/" + name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

using Check = std::string (*)(const std::uint8_t*, std::size_t);

// Replays the seeds and the kept inputs of one target; returns how many.
size_t replay(const std::string& target, Check check) {
    std::vector<std::string> files = filesIn(testutil::repoDir() + "/fuzz/corpus/" + target);
    std::vector<std::string> kept = filesIn(testutil::testsDir() + "/fuzzregress/inputs/" + target);
    files.insert(files.end(), kept.begin(), kept.end());
    for (const std::string& file : files) {
        std::string bytes = testutil::readFile(file);
        EXPECT_EQ(check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "") << file;
    }
    return files.size();
}

TEST(FuzzReplay, Assembler) { EXPECT_GE(replay("quelm", fuzzcheck::assemblerRun), 8u); }
TEST(FuzzReplay, PcxReader) { EXPECT_GE(replay("pcx", fuzzcheck::pcxRead), 9u); }
TEST(FuzzReplay, Compressor) { EXPECT_GE(replay("compress", fuzzcheck::compressRecord), 11u); }
TEST(FuzzReplay, AnimationStream) { EXPECT_GE(replay("anim", fuzzcheck::animationStream), 8u); }


// ---- the readers written from the formats ----

std::vector<std::uint8_t> bytesOf(std::initializer_list<int> list) {
    std::vector<std::uint8_t> v;
    for (int b : list) v.push_back(static_cast<std::uint8_t>(b));
    return v;
}

TEST(FormatReaders, DecompressGivesTheRecordAndRefusesCodesAcrossStreams) {
    // 6 bytes 07: even stream 07 07 07, odd stream 07 07 07.
    std::vector<std::uint8_t> codes = bytesOf({0x02, 0x07, 0x02, 0x07});
    std::vector<std::uint8_t> record;
    std::size_t used = 0;
    std::string why;
    ASSERT_TRUE(formats::decompress(codes.data(), codes.size(), 6, record, used, why)) << why;
    EXPECT_EQ(record, std::vector<std::uint8_t>(6, 7));
    EXPECT_EQ(used, 4u);
    // The same codes for 5 bytes: the even stream needs 3, the odd 2, so
    // the second repeat of 3 reaches past the odd stream.
    EXPECT_FALSE(formats::decompress(codes.data(), codes.size(), 5, record, used, why));
    // For 4 bytes the first repeat already passes the even stream.
    EXPECT_FALSE(formats::decompress(codes.data(), codes.size(), 4, record, used, why));
    // Codes that end early.
    EXPECT_FALSE(formats::decompress(codes.data(), 3, 6, record, used, why));
    codes = bytesOf({0x81, 0x01});
    EXPECT_FALSE(formats::decompress(codes.data(), codes.size(), 4, record, used, why));
}

TEST(FormatReaders, CanonicalRulesOfTheCompressor) {
    // The examples of the format: 01 02 03 04 05 06.
    std::vector<std::uint8_t> codes = bytesOf({0x82, 1, 3, 5, 0x82, 2, 4, 6});
    EXPECT_EQ(formats::canonicalViolation(codes.data(), codes.size(), 6), "");
    // 01 00 02 00 03 00 03 00: even stream 01 02 03 03 ends its literal at
    // the equal pair.
    codes = bytesOf({0x81, 1, 2, 0x01, 3, 0x03, 0});
    EXPECT_EQ(formats::canonicalViolation(codes.data(), codes.size(), 8), "");
    // Decodable, but not what the compressor writes.
    codes = bytesOf({0x00, 1, 0x00, 2});  // repeats of one
    EXPECT_NE(formats::canonicalViolation(codes.data(), codes.size(), 2), "");
    codes = bytesOf({0x81, 5, 5, 0x80, 6});  // two equal bytes in a literal
    EXPECT_NE(formats::canonicalViolation(codes.data(), codes.size(), 3), "");
    codes = bytesOf({0x80, 1, 0x80, 2, 0x81, 3, 4});  // a short literal, then a literal
    EXPECT_NE(formats::canonicalViolation(codes.data(), codes.size(), 4), "");
    codes = bytesOf({0x01, 9, 0x01, 9, 0x03, 9});  // a short repeat, then the same value
    EXPECT_NE(formats::canonicalViolation(codes.data(), codes.size(), 8), "");
    codes = bytesOf({0x80, 4, 0x01, 4, 0x82, 1, 2, 3});  // a literal, then a repeat of its last byte
    EXPECT_NE(formats::canonicalViolation(codes.data(), codes.size(), 6), "");
}

TEST(FormatReaders, WorstCaseBound) {
    EXPECT_EQ(formats::worstCompressedLength(2), 4u);   // 80 a | 80 b
    EXPECT_EQ(formats::worstCompressedLength(4), 6u);   // 81 a b | 81 c d
    EXPECT_EQ(formats::worstCompressedLength(6), 8u);   // x x y in each stream: 01 x 80 y
    EXPECT_EQ(formats::worstCompressedLength(64000), 2u * ((4u * 32000 + 2) / 3));
}

TEST(FormatReaders, PlayerRefusesWhatTheRecordFormatForbids) {
    formats::Frame frame;
    formats::RecordShape shape;
    std::string why;
    auto play = [&](std::initializer_list<int> bytes, int maxEntry = 2048) {
        std::vector<std::uint8_t> r = bytesOf(bytes);
        return formats::playRecord(r.data(), r.size(), maxEntry, frame, shape, why);
    };
    EXPECT_TRUE(play({0xFF, 0xFF, 0xFF, 0xFF})) << why;
    EXPECT_TRUE(play({0x02, 0x00, 0x05, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF})) << why;
    EXPECT_EQ(frame.palette[5], 0x1234);
    EXPECT_TRUE(play({0xFF, 0xFF, 0xFE, 0xFF, 0x32, 0x00, 0x02, 0x00, 0xAB, 0xCD, 0xFF, 0xFF})) << why;
    EXPECT_EQ(frame.tiles[100], 0xAB);
    EXPECT_EQ(frame.tiles[101], 0xCD);
    ASSERT_EQ(shape.tileEntries.size(), 1u);
    EXPECT_TRUE(shape.tileEntries[0].breakBefore);

    EXPECT_FALSE(play({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));                     // break among colours
    EXPECT_FALSE(play({0x03, 0x00, 0x05, 1, 2, 3, 0xFF, 0xFF, 0xFF, 0xFF}));       // odd colour bytes
    EXPECT_FALSE(play({0x04, 0x00, 0xFF, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}));    // past colour 255
    EXPECT_FALSE(play({0x02, 0x00, 0x05, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}));    // bit 15 set
    EXPECT_FALSE(play({0xFF, 0xFF, 0x00, 0x64, 0x02, 0x00, 1, 2, 0xFF, 0xFF}));    // offset 25600
    EXPECT_FALSE(play({0xFF, 0xFF, 0x00, 0x00, 0x03, 0x00, 1, 2, 3, 0xFF, 0xFF})); // odd byte count
    EXPECT_FALSE(play({0xFF, 0xFF, 0xFF, 0x63, 0x04, 0x00, 1, 2, 3, 4, 0xFF, 0xFF}));  // past the end
    EXPECT_FALSE(play({0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}));                     // break before the end
    EXPECT_FALSE(play({0xFF, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF, 0, 0, 2, 0, 1, 2, 0xFF, 0xFF}));  // two breaks
    EXPECT_FALSE(play({0xFF, 0xFF, 0xFF, 0xFF, 0x00}));                           // a byte left over
    EXPECT_FALSE(play({0xFF, 0xFF, 0x00, 0x00}));                                 // no end marker
    // An entry of 2050 bytes is too long for a difference record.
    std::vector<std::uint8_t> longEntry = bytesOf({0xFF, 0xFF, 0x00, 0x00, 0x02, 0x08});
    longEntry.resize(longEntry.size() + 2050, 0x11);
    longEntry.push_back(0xFF);
    longEntry.push_back(0xFF);
    EXPECT_FALSE(formats::playRecord(longEntry.data(), longEntry.size(), 2048, frame, shape, why));
    EXPECT_TRUE(formats::playRecord(longEntry.data(), longEntry.size(), 51200, frame, shape, why)) << why;
}

TEST(FormatReaders, PcxReaderAndWriterAgree) {
    formats::Picture picture;
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>(i * 7 / 5);
    for (size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] = static_cast<std::uint8_t>(255 - i);
    std::string file = formats::writePcx(picture);
    formats::Picture back;
    ASSERT_TRUE(formats::readPcx(file, back));
    EXPECT_EQ(back.pixels, picture.pixels);
    EXPECT_EQ(back.rgb, picture.rgb);
    // The refusals: 4 bits per pixel, 3 planes, another line length, an
    // extra byte before the marker, a short palette.
    std::string bad = file;
    bad[3] = 4;
    EXPECT_FALSE(formats::readPcx(bad, back));
    bad = file;
    bad[65] = 3;
    EXPECT_FALSE(formats::readPcx(bad, back));
    bad = file;
    bad[66] = 0x3F;
    EXPECT_FALSE(formats::readPcx(bad, back));
    bad = file;
    bad.insert(file.size() - 769, 1, '\0');
    EXPECT_FALSE(formats::readPcx(bad, back));
    EXPECT_FALSE(formats::readPcx(file.substr(0, file.size() - 1), back));
    // The tile layout: one pixel of colour 128 at column 32, row 0 sets
    // byte 49 to 0x80.
    formats::Picture dot;
    dot.pixels[32] = 128;
    formats::Frame frame = formats::snesFrame(dot);
    for (int i = 0; i < formats::tileDataLength; ++i)
        ASSERT_EQ(frame.tiles[static_cast<size_t>(i)], i == 49 ? 0x80 : 0) << "tile byte " << i;
    formats::Picture rebuilt;
    formats::setPixelsFromTiles(frame.tiles, rebuilt);
    EXPECT_EQ(rebuilt.pixels, dot.pixels);
    EXPECT_EQ(formats::snesColour(8, 16, 24), 0x0C41);
}

}  // namespace
