// The frame table and the frame data file.
#include <gtest/gtest.h>

#include <unistd.h>

#include "filesave.h"
#include "streamformat.h"
#include "support.h"
#include "testutil.h"

using conv::Bytes;

namespace {

TEST(BankPosition, OfFileOffsets) {
    const std::uint32_t cases[][2] = {{0, 0},           {20000, 0x4E20},    {32767, 0x7FFF},
                                      {32768, 0x10000}, {40000, 0x11C40},   {65536, 0x20000},
                                      {70000, 0x21170}, {200000, 0x60D40}};
    for (const auto& c : cases) {
        EXPECT_EQ(StreamFormat::bankPosition(c[0]), c[1]) << c[0];
        EXPECT_EQ(conv::offsetOfPosition(c[1]), c[0]) << c[0];
    }
}

TEST(FileSaver, NoRecordLeavesTerminatorAndEmptyDataFile) {
    testutil::TempDir dir;
    { FileSaver saver(dir.file("walk.pcx")); }
    EXPECT_EQ(testutil::hex(testutil::readFile(dir.file("walk.SAF"))), "ff ff ff ff ff ff");
    EXPECT_TRUE(testutil::fileExists(dir.file("walk.SAD")));
    EXPECT_EQ(testutil::readFile(dir.file("walk.SAD")), "");
}

TEST(FileSaver, OutputNames) {
    const char* cases[][3] = {{"walk.pcx", "walk.SAF", "walk.SAD"},
                              {"walking", "walk.SAF", "walk.SAD"},
                              {".hidden", ".SAF", ".SAD"},
                              {"Walk.x.y", "Walk.SAF", "Walk.SAD"},
                              {"sub.d/walking.pcx", "sub.d/walk.SAF", "sub.d/walk.SAD"}};
    for (const auto& c : cases) {
        testutil::TempDir dir;
        testutil::makeDirs(dir.file("sub.d"));
        { FileSaver saver(dir.file(c[0])); }
        EXPECT_TRUE(testutil::fileExists(dir.file(c[1]))) << c[0];
        EXPECT_TRUE(testutil::fileExists(dir.file(c[2]))) << c[0];
    }
}

// Records of these compressed lengths, saved in order, must start at the
// bank positions of the sums before them and be stored back to back.
class TablePositions : public ::testing::TestWithParam<std::vector<std::uint32_t>> {};

TEST_P(TablePositions, AreBankPositionsOfTheDataOffsets) {
    testutil::TempDir dir;
    conv::Random random(GetParam().size());
    Bytes expectedData;
    Bytes expectedTable;
    {
        FileSaver saver(dir.file("walk"));
        for (std::size_t i = 0; i < GetParam().size(); ++i) {
            const std::uint32_t offset = static_cast<std::uint32_t>(expectedData.size());
            const std::uint32_t position = offset / 32768 * 65536 + offset % 32768;
            const std::uint16_t unpacked = static_cast<std::uint16_t>(1000 + 7 * i);
            for (int k = 0; k < 4; ++k) expectedTable.push_back(static_cast<std::uint8_t>(position >> 8 * k));
            expectedTable.push_back(static_cast<std::uint8_t>(unpacked));
            expectedTable.push_back(static_cast<std::uint8_t>(unpacked >> 8));
            Bytes record(GetParam()[i]);
            for (auto& b : record) b = random.byte();
            saver.saveData(record.data(), static_cast<std::uint32_t>(record.size()), unpacked);
            expectedData.insert(expectedData.end(), record.begin(), record.end());
        }
        EXPECT_TRUE(saver.close());
    }
    expectedTable.insert(expectedTable.end(), 6, 0xFF);
    EXPECT_EQ(conv::hex(conv::toBytes(testutil::readFile(dir.file("walk.SAF")))), conv::hex(expectedTable));
    EXPECT_TRUE(conv::toBytes(testutil::readFile(dir.file("walk.SAD"))) == expectedData);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, TablePositions,
    ::testing::Values(std::vector<std::uint32_t>{20000, 20000, 20000},   // 0, 0x4E20, 0x11C40
                      std::vector<std::uint32_t>{32768, 4, 32764, 1},    // starts on bank borders
                      std::vector<std::uint32_t>{32767, 1, 1, 32767, 2}, // one byte short of a border
                      std::vector<std::uint32_t>{65536, 3, 5},
                      std::vector<std::uint32_t>{70000, 65535, 65536, 9},  // above 16 bits
                      std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
    [](const ::testing::TestParamInfo<std::vector<std::uint32_t>>& info) {
        std::string name = "Records";
        for (std::uint32_t length : info.param) name += "_" + std::to_string(length);
        return name;
    });

TEST(FileSaver, ThreeRecordsOf20000) {
    testutil::TempDir dir;
    Bytes record(20000, 0x11);
    {
        FileSaver saver(dir.file("walk"));
        for (int i = 0; i < 3; ++i) saver.saveData(record.data(), 20000, 51723);
    }
    std::vector<conv::TableEntry> entries;
    ASSERT_EQ(conv::readTable(conv::toBytes(testutil::readFile(dir.file("walk.SAF"))), entries), "");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].position, 0u);
    EXPECT_EQ(entries[1].position, 0x4E20u);
    EXPECT_EQ(entries[2].position, 0x11C40u);
}

TEST(FileSaver, FileThatCannotBeOpenedIsReportedAndLeftAlone) {
    testutil::TempDir dir;
    testutil::makeDirs(dir.file("walk.SAF"));  // a folder in its place: not even root may open it
    const Bytes record = {1, 2, 3};
    ::testing::internal::CaptureStdout();
    bool written;
    {
        FileSaver saver(dir.file("walk"));
        EXPECT_FALSE(saver.filesOpen());
        saver.saveData(record.data(), 3, 4);
        written = saver.close();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(written);
    EXPECT_EQ(out, "Error: opening file " + dir.file("walk.SAF") + "\n");
    EXPECT_EQ(testutil::hex(testutil::readFile(dir.file("walk.SAD"))), "01 02 03");
}

TEST(FileSaver, WriteFailureIsReported) {
    if (!testutil::fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    testutil::TempDir dir;
    ASSERT_EQ(symlink("/dev/full", dir.file("walk.SAD").c_str()), 0);
    const Bytes record(100000, 7);
    ::testing::internal::CaptureStdout();
    bool written;
    {
        FileSaver saver(dir.file("walk"));
        EXPECT_TRUE(saver.filesOpen());
        saver.saveData(record.data(), static_cast<std::uint32_t>(record.size()), 4);
        written = saver.close();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(written);
    EXPECT_EQ(out, "Error: writing file " + dir.file("walk.SAD") + "\n");
    EXPECT_EQ(testutil::readFile(dir.file("walk.SAF")).size(), 12u);
}

}  // namespace
