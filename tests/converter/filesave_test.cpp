// The frame table and the frame data file.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "filesave.h"
#include "streamformat.h"
#include "support.h"
#include "testutil.h"

using conv::Bytes;

namespace {

// A position counts banks of 32768 bytes in its upper 16 bits and the byte within the bank in its
// lower ones. Offset 40000 is one bank and 7232 (0x1C40) bytes, so 0x11C40; 32767 is the last
// offset that equals its position.
TEST(BankPosition, OfFileOffsets) {
    const std::uint32_t cases[][2] = {{0, 0},           {20000, 0x4E20},    {32767, 0x7FFF},
                                      {32768, 0x10000}, {40000, 0x11C40},   {65536, 0x20000},
                                      {70000, 0x21170}, {200000, 0x60D40}};
    for (const auto& c : cases) {
        EXPECT_EQ(StreamFormat::bankPosition(c[0]), c[1]) << c[0];
        EXPECT_EQ(conv::offsetOfPosition(c[1]), c[0]) << c[0];
    }
}

// Finishes the files of saver and puts them in place.
void finish(FileSaver& saver) {
    // Expectations, not assertions: putInPlace is still called after a failed close, so both
    // results are reported.
    EXPECT_TRUE(saver.close());
    EXPECT_TRUE(saver.putInPlace());
}

// The names in a folder.
std::set<std::string> namesIn(const testutil::TempDir& dir) {
    std::set<std::string> names;
    DIR* d = opendir(dir.path().c_str());
    // A folder that cannot be opened gives an empty set, the same as an empty folder.
    while (dirent* e = d ? readdir(d) : nullptr)
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    if (d) closedir(d);
    return names;
}

TEST(FileSaver, NoRecordLeavesTerminatorAndEmptyDataFile) {
    testutil::TempDir dir;
    {
        // The inner block ends the saver's life before the files are read, so the checks see what
        // is left after its destructor.
        FileSaver saver(dir.file("walk.pcx"));
        finish(saver);
    }
    // The terminator is as long as a record: six bytes, all FF.
    EXPECT_EQ(testutil::hex(testutil::readFile(dir.file("walk.SAF"))), "ff ff ff ff ff ff");
    EXPECT_TRUE(testutil::fileExists(dir.file("walk.SAD")));
    EXPECT_EQ(testutil::readFile(dir.file("walk.SAD")), "");
}

// The name is cut at the first dot of its last part and after four characters, then the ending is
// added. The dot in "sub.d" is in the folder part and cuts nothing, while ".hidden" has nothing
// before its dot and leaves only the ending.
TEST(FileSaver, OutputNames) {
    const char* cases[][3] = {{"walk.pcx", "walk.SAF", "walk.SAD"},
                              {"walking", "walk.SAF", "walk.SAD"},
                              {".hidden", ".SAF", ".SAD"},
                              {"Walk.x.y", "Walk.SAF", "Walk.SAD"},
                              {"sub.d/walking.pcx", "sub.d/walk.SAF", "sub.d/walk.SAD"}};
    for (const auto& c : cases) {
        testutil::TempDir dir;
        testutil::makeDirs(dir.file("sub.d"));
        {
            FileSaver saver(dir.file(c[0]));
            finish(saver);
        }
        EXPECT_TRUE(testutil::fileExists(dir.file(c[1]))) << c[0];
        EXPECT_TRUE(testutil::fileExists(dir.file(c[2]))) << c[0];
    }
}

// Records of these compressed lengths, saved in order, must start at the
// bank positions of the sums before them and be stored back to back.
class TablePositions : public ::testing::TestWithParam<std::vector<std::uint32_t>> {};

TEST_P(TablePositions, AreBankPositionsOfTheDataOffsets) {
    testutil::TempDir dir;
    // Seeded with the number of records, so a set of lengths gets the same bytes on every run.
    conv::Random random(GetParam().size());
    Bytes expectedData;
    Bytes expectedTable;
    {
        FileSaver saver(dir.file("walk"));
        for (std::size_t i = 0; i < GetParam().size(); ++i) {
            // Taken before this record is appended below, so it is the sum of the lengths before
            // it.
            const std::uint32_t offset = static_cast<std::uint32_t>(expectedData.size());
            // Worked out here without bankPosition, so that an error there cannot hide itself. The
            // third record of 20000 starts at 40000: 1 * 65536 + 7232 = 72768, or 0x11C40.
            const std::uint32_t position = offset / 32768 * 65536 + offset % 32768;
            // Differs from record to record, so swapped or repeated entries show up. The first is
            // 1000, stored as E8 03.
            const std::uint16_t unpacked = static_cast<std::uint16_t>(1000 + 7 * i);
            // Lowest byte first; the shift is by 8 * k, as * binds tighter than >>. 0x11C40
            // becomes 40 1C 01 00.
            for (int k = 0; k < 4; ++k) expectedTable.push_back(static_cast<std::uint8_t>(position >> 8 * k));
            expectedTable.push_back(static_cast<std::uint8_t>(unpacked));
            expectedTable.push_back(static_cast<std::uint8_t>(unpacked >> 8));
            Bytes record(GetParam()[i]);
            for (auto& b : record) b = random.byte();
            saver.saveData(record.data(), static_cast<std::uint32_t>(record.size()), unpacked);
            expectedData.insert(expectedData.end(), record.begin(), record.end());
        }
        finish(saver);
    }
    expectedTable.insert(expectedTable.end(), 6, 0xFF);
    EXPECT_EQ(conv::hex(conv::toBytes(testutil::readFile(dir.file("walk.SAF")))), conv::hex(expectedTable));
    // Compared inside EXPECT_TRUE, so a mismatch does not print the data, which reaches 201080
    // bytes in the largest case.
    EXPECT_TRUE(conv::toBytes(testutil::readFile(dir.file("walk.SAD"))) == expectedData);
}

// The second set starts its records at 0, 32768, 32772 and 65536, so at positions 0, 0x10000,
// 0x10004 and 0x20000. The third reaches 32767 (0x7FFF), then 32768 (0x10000): the step over a
// border.
INSTANTIATE_TEST_SUITE_P(
    Lengths, TablePositions,
    ::testing::Values(std::vector<std::uint32_t>{20000, 20000, 20000},   // 0, 0x4E20, 0x11C40
                      std::vector<std::uint32_t>{32768, 4, 32764, 1},    // starts on bank borders
                      std::vector<std::uint32_t>{32767, 1, 1, 32767, 2}, // one byte short of a border
                      std::vector<std::uint32_t>{65536, 3, 5},
                      std::vector<std::uint32_t>{70000, 65535, 65536, 9},  // above 16 bits
                      std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
    [](const ::testing::TestParamInfo<std::vector<std::uint32_t>>& info) {
        // Test names may hold only letters, digits and underscores, and must differ within the
        // suite: Records_65536_3_5.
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
        finish(saver);
    }
    std::vector<conv::TableEntry> entries;
    // An empty string means the table was read. These two checks are assertions because the
    // entries are indexed below; the terminator is not counted among them.
    ASSERT_EQ(conv::readTable(conv::toBytes(testutil::readFile(dir.file("walk.SAF"))), entries), "");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].position, 0u);
    EXPECT_EQ(entries[1].position, 0x4E20u);
    EXPECT_EQ(entries[2].position, 0x11C40u);
}

TEST(FileSaver, FileThatCannotBeOpenedIsReportedAndLeftAlone) {
    testutil::TempDir dir;
    testutil::makeDirs(dir.file("walk.SAF"));  // a folder in its place: no file can take its name
    const Bytes record = {1, 2, 3};
    ::testing::internal::CaptureStdout();
    // Kept outside the block, so they can be checked once the capture of standard output has
    // ended.
    bool written, inPlace;
    {
        FileSaver saver(dir.file("walk"));
        EXPECT_FALSE(saver.filesOpen());
        // Saving without open files must be harmless and print nothing more: the output below
        // holds the one message about the table.
        saver.saveData(record.data(), 3, 4);
        written = saver.close();
        inPlace = saver.putInPlace();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(written);
    EXPECT_FALSE(inPlace);
    EXPECT_EQ(out, "Error: opening file " + dir.file("walk.SAF") + "\n");
    // The data alone would be a half of a pair: nothing of the run is left.
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"walk.SAF"});
}

// The files are written under names of their own and only take theirs at
// the end, the earlier table removed first: an earlier pair stands whole
// until then, and a link in an output's place is replaced, not written
// through.
TEST(FileSaver, FilesTakeTheirNamesOnlyWhenPutInPlace) {
    testutil::TempDir dir;
    testutil::writeFile(dir.file("walk.SAF"), "earlier table");
    testutil::writeFile(dir.file("walk.SAD"), "earlier data");
    testutil::writeFile(dir.file("kept"), "a file the data name leads to");
    const Bytes record = {9, 8, 7, 6};
    // The dropped round must come first: it leaves the earlier pair as it was, and the second
    // round needs the earlier table still there.
    for (const bool putInPlace : {false, true}) {
        SCOPED_TRACE(putInPlace ? "put in place" : "dropped");
        if (putInPlace) {
            // symlink fails on a name that exists, so the earlier data file goes first.
            unlink(dir.file("walk.SAD").c_str());
            ASSERT_EQ(symlink("kept", dir.file("walk.SAD").c_str()), 0);
        }
        {
            FileSaver saver(dir.file("walk"));
            saver.saveData(record.data(), 4, 4);
            EXPECT_TRUE(saver.close());
            EXPECT_EQ(testutil::readFile(dir.file("walk.SAF")), "earlier table");
            EXPECT_EQ(namesIn(dir).size(), 5u) << "two files of the run beside the earlier ones";
            // One record of six bytes and the terminator of six.
            EXPECT_EQ(testutil::readFile(saver.getTableTemporaryName()).size(), 12u);
            EXPECT_EQ(testutil::hex(testutil::readFile(saver.getDataTemporaryName())), "09 08 07 06");
            if (putInPlace) {
                EXPECT_TRUE(saver.putInPlace());
            }
        }
        // Without putInPlace, the end of the saver's life alone must remove both temporary files.
        if (!putInPlace) {
            EXPECT_EQ(testutil::readFile(dir.file("walk.SAF")), "earlier table");
            EXPECT_EQ(testutil::readFile(dir.file("walk.SAD")), "earlier data");
            EXPECT_EQ(namesIn(dir), (std::set<std::string>{"kept", "walk.SAD", "walk.SAF"}));
        } else {
            EXPECT_EQ(testutil::readFile(dir.file("walk.SAF")).size(), 12u);
            EXPECT_EQ(testutil::hex(testutil::readFile(dir.file("walk.SAD"))), "09 08 07 06");
            EXPECT_EQ(testutil::readFile(dir.file("kept")), "a file the data name leads to");
            struct stat st;
            // lstat looks at the name itself; stat would follow a link to "kept" and find a
            // regular file there too.
            ASSERT_EQ(lstat(dir.file("walk.SAD").c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced";
            EXPECT_EQ(namesIn(dir), (std::set<std::string>{"kept", "walk.SAD", "walk.SAF"}));
        }
    }
}

// A run given up removes its files and, asked to, the earlier pair.
TEST(FileSaver, DiscardRemovesTheRunsFilesAndTheEarlierOnes) {
    for (const bool earlierToo : {false, true}) {
        testutil::TempDir dir;
        testutil::writeFile(dir.file("walk.SAF"), "earlier table");
        testutil::writeFile(dir.file("walk.SAD"), "earlier data");
        {
            FileSaver saver(dir.file("walk"));
            EXPECT_TRUE(saver.close());
            saver.discard(earlierToo);
            // Although close succeeded, nothing is left to put in place after discard.
            EXPECT_FALSE(saver.putInPlace());
        }
        const std::set<std::string> left =
            earlierToo ? std::set<std::string>() : std::set<std::string>{"walk.SAD", "walk.SAF"};
        // In both rounds the run's own temporary files must be gone; only the earlier pair depends
        // on earlierToo.
        EXPECT_EQ(namesIn(dir), left) << earlierToo;
    }
}

}  // namespace
