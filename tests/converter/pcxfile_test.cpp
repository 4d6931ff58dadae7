// The PCX reader and the conversion to SNES colours and tiles, tried on
// files from netpbm and ImageMagick and on files written by the tests.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "pcxfile.h"
#include "support.h"
#include "testutil.h"

using conv::Bytes;

namespace {

std::string fixture(const std::string& name) { return testutil::testsDir() + "/converter/fixtures/" + name; }

// Reads a PCX file given as bytes; null when the reader refuses it.
std::unique_ptr<PcxFile> readPcx(const Bytes& file) {
    testutil::TempDir dir;
    testutil::writeFile(dir.file("f.pcx"), conv::toString(file));
    std::uint8_t readOk = 7;
    std::unique_ptr<PcxFile> frame(new PcxFile(dir.file("f.pcx"), readOk));
    EXPECT_TRUE(readOk == 0 || readOk == 1);
    if (!readOk) return nullptr;
    EXPECT_FALSE(PcxFileProbe::holdsPixels(*frame)) << "pixels kept after conversion";
    return frame;
}

std::unique_ptr<PcxFile> readPcxFile(const std::string& path) {
    return readPcx(conv::toBytes(testutil::readFile(path)));
}

// A picture of random pixels, mostly in short runs so that the codes mix
// runs and single bytes; the last 20 pixels are a run of 0x10.
Bytes randomPicture(std::uint64_t seed) {
    conv::Random random(seed);
    Bytes pixels;
    while (pixels.size() < conv::pixelCount - 20) {
        const std::uint8_t v = random.byte();
        std::uint32_t n = random.below(4) == 0 ? 1 + random.below(90) : 1;
        while (n-- > 0 && pixels.size() < conv::pixelCount - 20) pixels.push_back(v);
    }
    pixels.resize(conv::pixelCount, 0x10);
    return pixels;
}

void expectFrame(const PcxFile& frame, const Bytes& pixels, const Bytes& rgb) {
    const conv::Frame got = PcxFileProbe::contents(frame);
    EXPECT_TRUE(got.palette == conv::snesPalette(rgb)) << "palette";
    EXPECT_TRUE(got.tiles == conv::tilesFromPixels(pixels)) << "tiles";
}

// ---- files from independent encoders ----

struct Fixtures {
    conv::Pnm index = conv::readPnm(fixture("index.pgm"));
    conv::Pnm palette = conv::readPnm(fixture("palette.ppm"));
};

TEST(PcxFromNetpbm, ColourNumbersAndPaletteAreTheSourceOnes) {
    Fixtures f;
    ASSERT_EQ(f.index.samples.size(), static_cast<std::size_t>(conv::pixelCount));
    ASSERT_EQ(f.palette.samples.size(), 768u);
    std::unique_ptr<PcxFile> frame = readPcxFile(fixture("netpbm.pcx"));
    ASSERT_TRUE(frame);
    // ppmtopcx was given the palette in this order, so the colour numbers
    // it wrote are those of index.pgm.
    expectFrame(*frame, f.index.samples, f.palette.samples);
    const Bytes numbers = conv::pixelsFromTiles(PcxFileProbe::contents(*frame).tiles);
    for (int y = 0; y < conv::height; ++y)
        for (int x = 32; x < 288; ++x)
            ASSERT_EQ(numbers[y * 320 + x], f.index.samples[y * 320 + x]) << x << "," << y;
}

TEST(PcxFromImageMagick, EveryPixelHasItsSourceColour) {
    Fixtures f;
    const std::vector<std::uint16_t> sourceColours = conv::snesPalette(f.palette.samples);
    // The check below can only tell colour numbers apart by their colours
    // if no two are alike in 15 bits.
    ASSERT_EQ(std::set<std::uint16_t>(sourceColours.begin(), sourceColours.end()).size(), 256u);
    std::unique_ptr<PcxFile> frame = readPcxFile(fixture("imagemagick.pcx"));
    ASSERT_TRUE(frame);
    // ImageMagick orders the palette its own way: compare colours.
    const conv::Frame got = PcxFileProbe::contents(*frame);
    const Bytes numbers = conv::pixelsFromTiles(got.tiles);
    for (int y = 0; y < conv::height; ++y)
        for (int x = 32; x < 288; ++x)
            ASSERT_EQ(got.palette[numbers[y * 320 + x]], sourceColours[f.index.samples[y * 320 + x]])
                << x << "," << y;
}

// ---- pictures written by the tests ----

class RandomPictures : public ::testing::TestWithParam<int> {};

TEST_P(RandomPictures, ReadAndTiledAsTheLayoutSays) {
    conv::Random random(100 + GetParam());
    const Bytes pixels = randomPicture(GetParam());
    const Bytes rgb = conv::randomPalette(random);
    std::unique_ptr<PcxFile> frame = readPcx(conv::makePcx(pixels, rgb, GetParam() % 2 == 1));
    ASSERT_TRUE(frame);
    expectFrame(*frame, pixels, rgb);
}

TEST_P(RandomPictures, GetBitPlaneFollowsTheLayout) {
    const Bytes pixels = randomPicture(GetParam());
    EXPECT_TRUE(PcxFileProbe::tilesByBitPlanes(pixels) == conv::tilesFromPixels(pixels));
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomPictures, ::testing::Range(1, 7),
                         [](const ::testing::TestParamInfo<int>& info) { return "Seed" + std::to_string(info.param); });

TEST(PcxPalette, SnesColours) {
    struct {
        std::uint8_t r, g, b;
        std::uint16_t snes;
    } cases[] = {{255, 255, 255, 0x7FFF}, {8, 16, 24, 0x0C41}, {7, 7, 7, 0},
                 {0xF8, 0, 0, 0x001F},    {0, 0xF8, 0, 0x03E0}, {0, 0, 0xF8, 0x7C00},
                 {0xFF, 0, 0, 0x001F},    {0x0F, 0x17, 0x1F, 0x0C41}};
    Bytes rgb(768, 0);
    const int count = sizeof cases / sizeof cases[0];
    for (int i = 0; i < count; ++i) {
        rgb[3 * (30 * i + 1)] = cases[i].r;  // spread over the palette
        rgb[3 * (30 * i + 1) + 1] = cases[i].g;
        rgb[3 * (30 * i + 1) + 2] = cases[i].b;
    }
    std::unique_ptr<PcxFile> frame = readPcx(conv::makePcx(Bytes(conv::pixelCount, 0), rgb));
    ASSERT_TRUE(frame);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(frame->getSnesPalette()[30 * i + 1], cases[i].snes) << i;
}

struct PixelCase {
    int x, y;
    std::uint8_t colour;
    std::vector<std::pair<int, std::uint8_t>> setBytes;  // all other tile bytes are 0
};

void PrintTo(const PixelCase& c, std::ostream* os) {
    *os << "colour " << int{c.colour} << " at (" << c.x << ", " << c.y << ")";
}

class SinglePixel : public ::testing::TestWithParam<PixelCase> {};

TEST_P(SinglePixel, SetsOnlyItsBits) {
    const PixelCase& c = GetParam();
    Bytes pixels(conv::pixelCount, 0);
    pixels[c.y * 320 + c.x] = c.colour;
    std::unique_ptr<PcxFile> frame = readPcx(conv::makePcx(pixels, conv::greyPalette()));
    ASSERT_TRUE(frame);
    Bytes expected(conv::tileDataLength, 0);
    for (const auto& b : c.setBytes) expected[b.first] = b.second;
    const Bytes got = PcxFileProbe::contents(*frame).tiles;
    for (int i = 0; i < conv::tileDataLength; ++i) ASSERT_EQ(got[i], expected[i]) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Corners, SinglePixel,
    ::testing::Values(
        PixelCase{32, 0, 128, {{49, 0x80}}},                  // tile 0, pair 3, row 0, odd plane
        PixelCase{287, 199, 1, {{64 * 799 + 14, 0x01}}},      // tile 799, pair 0, row 7, even plane
        PixelCase{33, 0, 0xFF, {{0, 0x40}, {1, 0x40}, {16, 0x40}, {17, 0x40},
                                {32, 0x40}, {33, 0x40}, {48, 0x40}, {49, 0x40}}},
        PixelCase{40 + 3, 8 + 5, 0x24, {{64 * 33 + 16 + 10, 0x10}, {64 * 33 + 32 + 11, 0x10}}},
        PixelCase{31, 0, 0xFF, {}},                           // left of the tiles
        PixelCase{288, 199, 0xFF, {}}),                       // right of the tiles
    [](const ::testing::TestParamInfo<PixelCase>& info) {
        return "X" + std::to_string(info.param.x) + "Y" + std::to_string(info.param.y) + "Colour" +
               std::to_string(info.param.colour);
    });

TEST(PcxTiles, OuterColumnsDoNotReachTheTiles) {
    Bytes pixels = randomPicture(9);
    std::unique_ptr<PcxFile> a = readPcx(conv::makePcx(pixels, conv::greyPalette()));
    for (int y = 0; y < conv::height; ++y)
        for (int x : {0, 5, 31, 288, 300, 319}) pixels[y * 320 + x] ^= 0xA5;
    std::unique_ptr<PcxFile> b = readPcx(conv::makePcx(pixels, conv::greyPalette()));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(PcxFileProbe::contents(*a).tiles == PcxFileProbe::contents(*b).tiles);
}

// ---- the reader's rules ----

// A valid file and where its parts lie.
struct GoodFile {
    Bytes pixels = randomPicture(5);
    Bytes rgb = conv::greyPalette();
    Bytes file = conv::makePcx(pixels, rgb);
    std::size_t markerAt() const { return file.size() - 769; }
};

using Change = std::function<void(Bytes&, const GoodFile&)>;

struct ChangeCase {
    const char* name;
    Change change;
};

Change setByte(std::size_t at, std::uint8_t v) {
    return [=](Bytes& f, const GoodFile&) { f[at] = v; };
}
Change setWord(std::size_t at, std::uint16_t v) {
    return [=](Bytes& f, const GoodFile&) {
        f[at] = static_cast<std::uint8_t>(v);
        f[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
}

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(Refused, EndsTheFrame) {
    GoodFile good;
    ASSERT_TRUE(readPcx(good.file));
    Bytes file = good.file;
    GetParam().change(file, good);
    EXPECT_FALSE(readPcx(file));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Refused,
    ::testing::Values(
        ChangeCase{"FourBitsPerPixel", setByte(3, 4)},
        ChangeCase{"OneBitPerPixel", setByte(3, 1)},
        ChangeCase{"ThreePlanes", setByte(65, 3)},
        ChangeCase{"FourPlanes", setByte(65, 4)},
        ChangeCase{"BytesPerLine321", setWord(66, 321)},
        // Bytes per line is 16 bits: 0x0040 and 0x0240 share the low byte 0x40 with 320.
        ChangeCase{"BytesPerLine64", setWord(66, 0x0040)},
        ChangeCase{"BytesPerLine576", setWord(66, 0x0240)},
        ChangeCase{"EmptyFile", [](Bytes& f, const GoodFile&) { f.clear(); }},
        ChangeCase{"ShortHeader", [](Bytes& f, const GoodFile&) { f.resize(127); }},
        ChangeCase{"HeaderOnly", [](Bytes& f, const GoodFile&) { f.resize(128); }},
        ChangeCase{"DataCutInHalf", [](Bytes& f, const GoodFile& g) { f.resize(128 + (g.markerAt() - 128) / 2); }},
        // The codes end with the run D4 10: cut off its value.
        ChangeCase{"RunWithoutValue", [](Bytes& f, const GoodFile& g) { f.resize(g.markerAt() - 1); }},
        ChangeCase{"NoMarker", [](Bytes& f, const GoodFile& g) { f.resize(g.markerAt()); }},
        ChangeCase{"WrongMarker", [](Bytes& f, const GoodFile& g) { f[g.markerAt()] = 0x0B; }},
        ChangeCase{"ByteBeforeMarker",
                   [](Bytes& f, const GoodFile& g) { f.insert(f.begin() + static_cast<std::ptrdiff_t>(g.markerAt()), 0x00); }},
        ChangeCase{"PaletteShortByOne", [](Bytes& f, const GoodFile&) { f.pop_back(); }},
        ChangeCase{"NoPalette", [](Bytes& f, const GoodFile& g) { f.resize(g.markerAt() + 1); }}),
    testutil::CaseName());

TEST(Refused, PicturesOfOtherKindsFromNetpbm) {
    for (const char* name : {"planes4.pcx", "packed4.pcx", "truecolour.pcx"}) {
        const Bytes file = conv::toBytes(testutil::readFile(fixture(name)));
        ASSERT_GT(file.size(), 128u) << name;
        EXPECT_FALSE(readPcx(file)) << name;
    }
}

TEST(Refused, MissingFile) {
    std::uint8_t readOk = 1;
    PcxFile frame(testutil::TempDir().file("none.pcx"), readOk);
    EXPECT_EQ(readOk, 0);
}

class Accepted : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(Accepted, ReadsTheSamePicture) {
    GoodFile good;
    Bytes file = good.file;
    GetParam().change(file, good);
    std::unique_ptr<PcxFile> frame = readPcx(file);
    ASSERT_TRUE(frame);
    expectFrame(*frame, good.pixels, good.rgb);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Accepted,
    ::testing::Values(
        ChangeCase{"AsWritten", [](Bytes&, const GoodFile&) {}},
        ChangeCase{"OtherManufacturer", setByte(0, 0)},
        ChangeCase{"OtherVersion", setByte(1, 0)},
        ChangeCase{"OtherEncoding", setByte(2, 0)},
        // The window is not looked at: always 64000 pixels, then the marker.
        ChangeCase{"SmallerWindow", [](Bytes& f, const GoodFile& g) {
                       setWord(8, 99)(f, g);
                       setWord(10, 49)(f, g);
                   }},
        ChangeCase{"TallerWindow", setWord(10, 479)},
        ChangeCase{"BytesBehindPalette", [](Bytes& f, const GoodFile&) { f.insert(f.end(), 100, 0x5A); }},
        // A second palette at the end of the file: the palette is the one
        // behind the marker, not the last 768 bytes.
        ChangeCase{"DecoyPaletteAtEnd",
                   [](Bytes& f, const GoodFile&) {
                       f.push_back(0x0C);
                       for (int i = 0; i < 768; ++i) f.push_back(static_cast<std::uint8_t>(255 - i % 256));
                   }},
        // C0 v is a run of no pixels.
        ChangeCase{"EmptyRuns",
                   [](Bytes& f, const GoodFile&) {
                       const Bytes empty = {0xC0, 0x99, 0xC0, 0x00, 0xC0, 0xFF};
                       f.insert(f.begin() + 128, empty.begin(), empty.end());
                   }}),
    testutil::CaseName());

TEST(PcxRuns, RunFromOneRowIntoTheNext) {
    Bytes pixels(conv::pixelCount, 0x21);
    // Row 0 ends and row 1 begins with 10 pixels of 0x33, coded as one run.
    Bytes codes = conv::pcxPixelCodes(Bytes(pixels.begin(), pixels.begin() + 315), false);
    codes.push_back(0xC0 | 10);
    codes.push_back(0x33);
    for (int i = 315; i < 325; ++i) pixels[i] = 0x33;
    const Bytes rest = conv::pcxPixelCodes(Bytes(pixels.begin() + 325, pixels.end()), true);
    codes.insert(codes.end(), rest.begin(), rest.end());
    Bytes file = conv::pcxHeader({});
    file.insert(file.end(), codes.begin(), codes.end());
    file.push_back(0x0C);
    const Bytes rgb = conv::greyPalette();
    file.insert(file.end(), rgb.begin(), rgb.end());
    std::unique_ptr<PcxFile> frame = readPcx(file);
    ASSERT_TRUE(frame);
    expectFrame(*frame, pixels, rgb);
}

// The reader fetches the file in blocks: a run code whose value lies in the
// next block must still be one run. The run code is placed at many offsets
// around powers of two.
TEST(PcxRuns, RunCodeAtEveryBlockBorder) {
    for (int literals : {4094, 4095, 4096, 8190, 8191, 8192, 16383, 16384, 32767}) {
        Bytes pixels(conv::pixelCount);
        for (int i = 0; i < conv::pixelCount; ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 % 0xC0);
        for (int i = literals; i < literals + 63; ++i) pixels[i] = 0xC7;
        const Bytes file = conv::makePcx(pixels, conv::greyPalette(), true);
        ASSERT_EQ(file[128 + literals], 0xC0 | 63) << literals;
        std::unique_ptr<PcxFile> frame = readPcx(file);
        ASSERT_TRUE(frame) << literals;
        expectFrame(*frame, pixels, conv::greyPalette());
    }
}

// A run that would carry the count past 64000 stores only what fits, and the
// marker is expected directly behind it.
TEST(PcxRuns, RunPastTheLastPixelIsCut) {
    Bytes pixels(conv::pixelCount, 0x01);
    for (int i = conv::pixelCount - 10; i < conv::pixelCount; ++i) pixels[i] = 0x77;
    Bytes codes = conv::pcxPixelCodes(Bytes(pixels.begin(), pixels.end() - 10), true);
    codes.push_back(0xC0 | 63);  // 63 pixels where 10 are left
    codes.push_back(0x77);
    Bytes file = conv::pcxHeader({});
    file.insert(file.end(), codes.begin(), codes.end());
    Bytes withExtra = file;
    const Bytes rgb = conv::greyPalette();
    file.push_back(0x0C);
    file.insert(file.end(), rgb.begin(), rgb.end());
    std::unique_ptr<PcxFile> frame = readPcx(file);
    ASSERT_TRUE(frame);
    expectFrame(*frame, pixels, rgb);

    // The 53 pixels that did not fit are not looked for in the file.
    withExtra.push_back(0x77);
    withExtra.push_back(0x0C);
    withExtra.insert(withExtra.end(), rgb.begin(), rgb.end());
    EXPECT_FALSE(readPcx(withExtra));
}

}  // namespace

// ---- why a file is refused, as data ----

// The reader says nothing itself: what it found travels in the object, so
// that the message can be printed wherever the frame is reached.
TEST(PcxRefusal, IsCarriedAsDataAndNothingIsPrinted) {
    struct Case {
        const char* file;
        PcxFile::Reason reason;
        int bitsPerPixel, planes, width, height;
    };
    const Case cases[] = {
        {"im-24bit.pcx", PcxFile::colourDepth, 8, 3, 320, 200},
        {"pil-1bit.pcx", PcxFile::colourDepth, 1, 1, 320, 200},
        {"planes4.pcx", PcxFile::colourDepth, 1, 4, 320, 200},
        {"im-320x240.pcx", PcxFile::pictureSize, 8, 1, 320, 240},
        {"im-256x224.pcx", PcxFile::pictureSize, 8, 1, 256, 224},
    };
    for (const Case& c : cases) {
        std::uint8_t readOk = 1;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const PcxFile frame(fixture(c.file), readOk);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(readOk, 0) << c.file;
        const PcxFile::Refusal& r = frame.getRefusal();
        EXPECT_EQ(r.reason, c.reason) << c.file;
        EXPECT_EQ(r.bitsPerPixel, c.bitsPerPixel) << c.file;
        EXPECT_EQ(r.planes, c.planes) << c.file;
        EXPECT_EQ(r.width, c.width) << c.file;
        EXPECT_EQ(r.height, c.height) << c.file;
        EXPECT_FALSE(PcxFileProbe::holdsPixels(frame)) << c.file;
        // A copy carries everything, as a read-ahead queue would pass it on.
        const PcxFile::Refusal copy = r;
        EXPECT_EQ(copy.reason, r.reason);
    }
    std::uint8_t readOk = 0;
    const PcxFile good(fixture("netpbm.pcx"), readOk);
    EXPECT_EQ(readOk, 1);
    EXPECT_EQ(good.getRefusal().reason, PcxFile::none);
    const PcxFile missing(fixture("no-such-file.pcx"), readOk);
    EXPECT_EQ(missing.getRefusal().reason, PcxFile::noFile);
}
