// fixchecksum: the checksum and its complement in the internal header, for
// images with and without copier header, of a power-of-two size and not.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "playerbuild.h"
#include "testutil.h"

namespace {

const size_t bank = 0x8000;

// An image of `banks` banks with a varied pattern and a LoROM map mode byte.
std::string makeImage(size_t banks) {
    std::string image(banks * bank, '\0');
    uint32_t x = 12345;
    for (char& c : image) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    image[0x7FD5] = '\x20';
    return image;
}

// Where byte i of the console's view of the ROM (mirrored up to the next
// power of two) comes from in an image of n bytes.
size_t mirroredIndex(size_t i, size_t n) {
    size_t p = 1;
    while (p < n) p *= 2;
    if (p == n) return i % n;
    p /= 2;  // the largest power of two below n
    return i < p ? i : p + mirroredIndex(i - p, n - p);
}

// The expected checksum: the sum over the mirrored image with the checksum
// words read as $FFFF and $0000.
uint16_t expectedChecksum(std::string image) {
    image[0x7FDC] = image[0x7FDD] = '\xFF';
    image[0x7FDE] = image[0x7FDF] = '\0';
    size_t p = 1;
    while (p < image.size()) p *= 2;
    uint32_t sum = 0;
    for (size_t i = 0; i < p; ++i) sum += static_cast<uint8_t>(image[mirroredIndex(i, image.size())]);
    return static_cast<uint16_t>(sum);
}

uint16_t word(const std::string& image, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(image[at]) | static_cast<uint8_t>(image[at + 1]) << 8);
}

testutil::RunResult fix(const std::string& folder, const std::vector<std::string>& args) {
    return testutil::run(emu::fixchecksumPath(), args, folder);
}

TEST(FixChecksum, WritesTheSumAndItsComplementForEverySize) {
    for (size_t banks : {1u, 2u, 3u, 5u, 6u, 7u}) {
        SCOPED_TRACE("banks: " + std::to_string(banks));
        testutil::TempDir dir;
        std::string image = makeImage(banks);
        testutil::writeFile(dir.file("a.sfc"), image);
        testutil::RunResult r = fix(dir.path(), {"a.sfc"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        std::string fixed = testutil::readFile(dir.file("a.sfc"));
        ASSERT_EQ(fixed.size(), image.size());
        uint16_t checksum = expectedChecksum(image);
        EXPECT_EQ(word(fixed, 0x7FDE), checksum);
        EXPECT_EQ(word(fixed, 0x7FDC), static_cast<uint16_t>(~checksum));
        // Nothing else changes.
        for (size_t at : {0x7FDCu, 0x7FDDu, 0x7FDEu, 0x7FDFu}) fixed[at] = image[at];
        EXPECT_TRUE(fixed == image);
    }
}

TEST(FixChecksum, SkipsTheCopierHeaderAndWritesTheImageWithoutIt) {
    testutil::TempDir dir;
    std::string image = makeImage(3);
    std::string copier(512, '\0');
    copier[0] = 12;
    testutil::writeFile(dir.file("a.smc"), copier + image);
    testutil::RunResult r = fix(dir.path(), {"a.smc", "a.sfc"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string smc = testutil::readFile(dir.file("a.smc"));
    std::string sfc = testutil::readFile(dir.file("a.sfc"));
    ASSERT_EQ(smc.size(), 512 + image.size());
    EXPECT_TRUE(smc.compare(0, 512, copier) == 0);
    EXPECT_TRUE(smc.compare(512, std::string::npos, sfc) == 0);
    EXPECT_EQ(word(sfc, 0x7FDE), expectedChecksum(image));
    EXPECT_EQ(word(sfc, 0x7FDC), static_cast<uint16_t>(~expectedChecksum(image)));
}

TEST(FixChecksum, RefusesWhatIsNoLoRomImage) {
    testutil::TempDir dir;
    testutil::writeFile(dir.file("short.sfc"), std::string(bank + 100, '\0'));
    EXPECT_EQ(fix(dir.path(), {"short.sfc"}).exitCode, 2);
    std::string hirom = makeImage(2);
    hirom[0x7FD5] = '\x21';
    testutil::writeFile(dir.file("hirom.sfc"), hirom);
    EXPECT_EQ(fix(dir.path(), {"hirom.sfc"}).exitCode, 2);
    EXPECT_TRUE(testutil::readFile(dir.file("hirom.sfc")) == hirom);
    EXPECT_EQ(fix(dir.path(), {"missing.sfc"}).exitCode, 2);
    EXPECT_EQ(fix(dir.path(), {}).exitCode, 1);
}

}  // namespace
