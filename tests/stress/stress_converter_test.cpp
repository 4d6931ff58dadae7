// animconv on long animations: 10000 frames (frame names of five digits),
// 300 frames of noise, and 300 frames of the compressor's costliest pattern,
// whose compressed records are longer than 65535 bytes. Each run's frame
// table and frame data file are decoded with the decoder and player written
// from the formats (fuzz/formats.h) and must give back every frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "filename.h"
#include "formats.h"
#include "peakmemory.h"
#include "testutil.h"

namespace {

using formats::Frame;
using formats::Picture;
using testutil::readFile;
using testutil::TempDir;

std::string frameName(const std::string& prefix, unsigned number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04u", number);
    return prefix + digits + ".pcx";
}

struct Record {
    std::string name;
    unsigned length;
    unsigned compressedLength;
};

// Parses the console lines "name : (length) compressed" and the two totals.
std::vector<Record> parseConsole(const std::string& out, std::string& why) {
    std::vector<Record> records;
    unsigned long animationTotal = 0, compressedTotal = 0;
    size_t start = 0;
    bool totals = false;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            why = "console text does not end with a line end";
            return records;
        }
        std::string line = out.substr(start, end - start);
        start = end + 1;
        char name[64];
        unsigned length, compressed;
        unsigned long total;
        int used = 0;
        if (std::sscanf(line.c_str(), "%63s : (%u) %u%n", name, &length, &compressed, &used) == 3 &&
            used == static_cast<int>(line.size())) {
            records.push_back({name, length, compressed});
            animationTotal += length;
            compressedTotal += compressed;
        } else if (std::sscanf(line.c_str(), "%lu animation bytes", &total) == 1 && !totals) {
            if (total != animationTotal) why = "animation total is not the sum of the record lengths";
            totals = true;
        } else if (std::sscanf(line.c_str(), "%lu compressed bytes", &total) == 1 && totals) {
            if (total != compressedTotal) why = "compressed total is not the sum of the compressed lengths";
        } else {
            why = "unexpected console line: " + line;
        }
        if (!why.empty()) return records;
    }
    return records;
}

// Decodes walk.SAF and walk.SAD in `dir` and plays every record; the frames
// rebuilt must be `frames` in order and then frame 1 again.
void checkOutputs(const TempDir& dir, const std::string& prefix, const std::vector<const Frame*>& frames,
                  const std::string& console) {
    std::string why;
    std::vector<Record> records = parseConsole(console, why);
    ASSERT_EQ(why, "");
    ASSERT_EQ(records.size(), frames.size() + 1);
    for (size_t i = 0; i < records.size(); ++i) {
        std::string expectedName = frameName(prefix, static_cast<unsigned>(i < frames.size() ? i + 1 : 1));
        ASSERT_EQ(records[i].name, expectedName) << "record " << i;
    }

    const std::string table = readFile(dir.file(prefix + ".SAF"));
    const std::string data = readFile(dir.file(prefix + ".SAD"));
    ASSERT_EQ(table.size(), 6 * records.size() + 6);
    ASSERT_EQ(table.substr(table.size() - 6), std::string(6, '\xFF'));
    const auto* t = reinterpret_cast<const std::uint8_t*>(table.data());
    const auto* d = reinterpret_cast<const std::uint8_t*>(data.data());

    Frame frame;
    std::uint64_t offset = 0;  // in the data file
    for (size_t i = 0; i < records.size(); ++i) {
        const std::uint8_t* entry = t + 6 * i;
        std::uint32_t position = entry[0] | entry[1] << 8 | entry[2] << 16 | static_cast<std::uint32_t>(entry[3]) << 24;
        unsigned length = formats::word(entry + 4);
        ASSERT_EQ(length, records[i].length) << "record " << i;
        ASSERT_LT(position & 0xFFFF, 32768u) << "record " << i;
        ASSERT_EQ(position, (offset / 32768) << 16 | offset % 32768) << "bank position of record " << i;
        ASSERT_LE(offset, data.size());
        std::vector<std::uint8_t> record;
        size_t used = 0;
        ASSERT_TRUE(formats::decompress(d + offset, data.size() - offset, length, record, used, why))
            << "record " << i << ": " << why;
        ASSERT_EQ(used, records[i].compressedLength) << "record " << i;
        EXPECT_LE(used, formats::worstCompressedLength(length));
        formats::RecordShape shape;
        ASSERT_TRUE(formats::playRecord(record.data(), record.size(),
                                        i == 0 ? formats::tileDataLength : 2048, frame, shape, why))
            << "record " << i << ": " << why;
        const Frame& expected = *frames[i < frames.size() ? i : 0];
        ASSERT_TRUE(frame == expected) << "frame rebuilt by record " << i << " differs";
        offset += used;
    }
    EXPECT_EQ(offset, data.size()) << "bytes left over in the frame data file";
}

testutil::RunResult convert(const TempDir& dir, const std::string& base) {
    return testutil::run(testutil::animconvPath(), {base}, dir.path());
}

Picture noisePicture(std::mt19937& random) {
    Picture p;
    for (std::uint8_t& v : p.pixels) v = static_cast<std::uint8_t>(random());
    for (std::uint8_t& v : p.rgb) v = static_cast<std::uint8_t>(random());
    return p;
}

// 10000 frames, two pictures taking turns (the files are links to two
// pictures): names run from walk0001.pcx to walk10000.pcx.
TEST(StressConverter, TenThousandFrames) {
    TempDir dir;
    std::mt19937 random(10000);
    Picture a = noisePicture(random), b = a;
    b.rgb[3 * 7] ^= 0x80;                  // colour 7
    b.pixels[5 * 320 + 100] ^= 0x01;       // a pixel inside the tiles
    testutil::writeFile(dir.file("a.pcx"), formats::writePcx(a));
    testutil::writeFile(dir.file("b.pcx"), formats::writePcx(b));
    const unsigned count = 10000;
    for (unsigned n = 1; n <= count; ++n)
        ASSERT_EQ(symlink(n % 2 ? "a.pcx" : "b.pcx", dir.file(frameName("walk", n)).c_str()), 0);

    testutil::RunResult r = convert(dir, "walk");
    EXPECT_EQ(r.exitCode, 0);
    const Frame frameA = formats::snesFrame(a), frameB = formats::snesFrame(b);
    std::vector<const Frame*> frames;
    for (unsigned n = 1; n <= count; ++n) frames.push_back(n % 2 ? &frameA : &frameB);
    checkOutputs(dir, "walk", frames, r.out);
    EXPECT_NE(r.out.find("\nwalk10000.pcx : ("), std::string::npos);

    // At most two frames are held at a time: 10000 frames need no more
    // memory than 3.
    if (stress::memoryIsMeaningful) {
        TempDir few;
        testutil::writeFile(few.file("a.pcx"), formats::writePcx(a));
        testutil::writeFile(few.file("b.pcx"), formats::writePcx(b));
        for (unsigned n = 1; n <= 3; ++n)
            ASSERT_EQ(symlink(n % 2 ? "a.pcx" : "b.pcx", few.file(frameName("walk", n)).c_str()), 0);
        long many = stress::peakResidentKb(testutil::animconvPath(), {"walk"}, dir.path());
        long three = stress::peakResidentKb(testutil::animconvPath(), {"walk"}, few.path());
        ASSERT_GT(many, 0);
        ASSERT_GT(three, 0);
        EXPECT_LT(many - three, 2048) << "peak memory " << many << " KB for 10000 frames, " << three << " KB for 3";
    }

    // The names themselves, one by one: four digits up to 9999, then five.
    Filename names("walk.pcx");
    std::string name;
    for (unsigned n = 1; n <= count + 1; ++n) {
        names.getNextFilename(name);
        ASSERT_EQ(name, frameName("walk", n));
    }
    EXPECT_EQ(name, "walk10001.pcx");
}

// 300 frames of random pixels and palettes: nearly every colour and tile
// byte changes from each frame to the next.
TEST(StressConverter, ThreeHundredFramesOfNoise) {
    TempDir dir;
    std::mt19937 random(300);
    std::vector<Frame> frames;
    for (unsigned n = 1; n <= 300; ++n) {
        Picture p = noisePicture(random);
        testutil::writeFile(dir.file(frameName("nois", n)), formats::writePcx(p));
        frames.push_back(formats::snesFrame(p));
    }
    testutil::RunResult r = convert(dir, "noise");
    EXPECT_EQ(r.exitCode, 0);
    std::vector<const Frame*> order;
    for (const Frame& f : frames) order.push_back(&f);
    checkOutputs(dir, "nois", order, r.out);
}

// 300 frames whose tile data gives both byte streams of every record the
// pattern x x y, x x y, ... with changing values, which costs 4 code bytes
// for 3 record bytes: every record compresses to more than 65535 bytes.
TEST(StressConverter, ThreeHundredFramesOfTheCostliestPattern) {
    TempDir dir;
    std::mt19937 random(3);
    std::vector<Frame> frames;
    for (unsigned n = 1; n <= 300; ++n) {
        std::vector<std::uint8_t> tiles(formats::tileDataLength);
        for (int parity = 0; parity < 2; ++parity) {
            unsigned shift = 3 * n + 101 * static_cast<unsigned>(parity);  // every byte changes every frame
            for (int j = 0; j < formats::tileDataLength / 2; ++j) {
                unsigned group = static_cast<unsigned>(j) / 3;
                unsigned value = 2 * group + (j % 3 == 2 ? 1 : 0) + shift;
                tiles[static_cast<size_t>(2 * j + parity)] = static_cast<std::uint8_t>(value);
            }
        }
        Picture p = noisePicture(random);  // noise outside the tiles and in the palette
        formats::setPixelsFromTiles(tiles, p);
        testutil::writeFile(dir.file(frameName("wors", n)), formats::writePcx(p));
        frames.push_back(formats::snesFrame(p));
        ASSERT_TRUE(frames.back().tiles == tiles);
    }
    testutil::RunResult r = convert(dir, "worst");
    EXPECT_EQ(r.exitCode, 0);
    std::vector<const Frame*> order;
    for (const Frame& f : frames) order.push_back(&f);
    checkOutputs(dir, "wors", order, r.out);

    std::string why;
    std::vector<Record> records = parseConsole(r.out, why);
    ASSERT_EQ(records.size(), 301u);
    for (const Record& rec : records) EXPECT_GT(rec.compressedLength, 65535u) << rec.name;
}

}  // namespace
