// Frame records: exact bytes for the edge cases of the record format, and
// a player that rebuilds every frame of a sequence from its records.
#include <gtest/gtest.h>

#include <functional>

#include "animator.h"
#include "pcxfile.h"
#include "support.h"
#include "testutil.h"

using conv::Bytes;
using conv::Frame;

namespace {

// Writes records the way the format describes them, for expected bytes.
class RecordBuilder {
public:
    // A colour entry is the length of its colour data in bytes, the first colour in one byte, then
    // the colours. `end` is exclusive: colours 0 to 256 give the length 512, stored as 00 02.
    RecordBuilder& colours(int first, const std::vector<std::uint16_t>& palette, int end) {
        word(static_cast<std::uint16_t>(2 * (end - first)));
        bytes.push_back(static_cast<std::uint8_t>(first));
        for (int i = first; i < end; ++i) word(palette[i]);
        return *this;
    }
    // The same marker closes the colour part and the tile part, so a complete record holds it
    // twice.
    RecordBuilder& end() { return word(0xFFFF); }
    RecordBuilder& breakMarker() { return word(0xFFFE); }
    // The position is stored in words but the length in bytes. The highest position, 51198 / 2 =
    // 25599, stays well below the two marker values, so a reader can tell an entry from a marker
    // by its first word.
    RecordBuilder& tiles(int offset, const Bytes& tileData, int count) {
        word(static_cast<std::uint16_t>(offset / 2));
        word(static_cast<std::uint16_t>(count));
        bytes.insert(bytes.end(), tileData.begin() + offset, tileData.begin() + offset + count);
        return *this;
    }
    RecordBuilder& word(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    Bytes bytes;
};

// The same seed gives the same frame, which keeps failures repeatable. Colours are masked to 15
// bits.
Frame randomFrame(std::uint64_t seed) {
    conv::Random random(seed);
    Frame f;
    for (auto& c : f.palette) c = static_cast<std::uint16_t>(random.next() & 0x7FFF);
    for (auto& b : f.tiles) b = random.byte();
    return f;
}

// Adding one under the mask always gives a different 15-bit colour; 0x7FFF wraps to 0.
void changeColour(Frame& f, int i) { f.palette[i] = static_cast<std::uint16_t>((f.palette[i] + 1) & 0x7FFF); }
// The XOR always changes the byte, but a second call at the same offset restores it, so a test
// must not name an offset twice when it wants a change.
void changeTileByte(Frame& f, int offset) { f.tiles[offset] ^= 0x5A; }
// Even words change in their first byte and odd words in their second: word 3 changes byte 7. A
// comparison that looked at only one byte of each word would miss half of these changes.
void changeTileWord(Frame& f, int word) { changeTileByte(f, 2 * word + word % 2); }

Bytes difference(const Frame& a, const Frame& b) {
    std::unique_ptr<PcxFile> previous = PcxFileProbe::frame(a);
    std::unique_ptr<PcxFile> current = PcxFileProbe::frame(b);
    // The filler is not zero, so a byte counted in the length but never written does not pass for
    // a zero.
    Bytes buffer(Animator::recordBufferLength, 0xEE);
    const std::uint16_t n = Animator().evaluateDifferences(*previous, *current, buffer.data());
    EXPECT_LE(n, Animator::recordBufferLength);
    buffer.resize(n);
    return buffer;
}

// Expects the exact bytes, and that the record turns a into b.
void expectRecord(const Frame& a, const Frame& b, const Bytes& expected) {
    const Bytes got = difference(a, b);
    // Short records are compared as hex so that a failure shows the bytes; for long ones the
    // lengths have to do.
    if (got.size() < 64 && expected.size() < 64) {
        EXPECT_EQ(conv::hex(got), conv::hex(expected));
    } else {
        EXPECT_TRUE(got == expected) << "length " << got.size() << ", expected " << expected.size();
    }
    // The second check does not depend on the expected bytes: the record is applied to `a` and
    // must produce `b`. An empty string from the player means that it found nothing to object to.
    conv::Player player;
    player.frame = a;
    EXPECT_EQ(player.apply(got, false), "");
    EXPECT_TRUE(player.frame == b);
}

TEST(FirstScreen, HoldsTheWholeFrame) {
    const Frame f = randomFrame(1);
    std::unique_ptr<PcxFile> frame = PcxFileProbe::frame(f);
    Bytes buffer(Animator::recordBufferLength);
    const std::uint16_t n = Animator().writeOutFirstScreenData(*frame, buffer.data());
    // 3 + 512 bytes of colours, 2 for the marker, 4 + 51200 bytes of tiles and 2 for the closing
    // marker make 51723.
    ASSERT_EQ(n, 51723);
    buffer.resize(n);
    RecordBuilder expected;
    expected.colours(0, f.palette, 256).end().tiles(0, f.tiles, 51200).end();
    EXPECT_TRUE(buffer == expected.bytes);
    EXPECT_EQ(conv::hex(Bytes(buffer.begin(), buffer.begin() + 3)), "00 02 00");
    // The colour entry takes 515 bytes. Behind it come the marker, position 0 and the length 51200
    // = 0xC800, low byte first.
    EXPECT_EQ(conv::hex(Bytes(buffer.begin() + 515, buffer.begin() + 521)), "ff ff 00 00 00 c8");
}

TEST(Differences, IdenticalFramesGiveTwoEndMarkers) {
    const Frame f = randomFrame(2);
    EXPECT_EQ(conv::hex(difference(f, f)), "ff ff ff ff");
}

TEST(Differences, OneColour) {
    const Frame a = randomFrame(3);
    Frame b = a;
    b.palette[5] = 0x1234;
    // The length is passed explicitly because the string contains a zero byte, at which it would
    // otherwise end.
    expectRecord(a, b, conv::toBytes(std::string("\x02\x00\x05\x34\x12\xff\xff\xff\xff", 9)));
}

struct ColourCase {
    const char* name;
    std::vector<int> changed;
    std::vector<std::pair<int, int>> entries;  // first colour, end
};

// GoogleTest prints a parameter through this function, so a failure shows the case's name instead
// of its raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourRuns : public ::testing::TestWithParam<ColourCase> {};

// Up to 31 equal colours between two changes are taken into the entry, and 32 end it. With changes
// at 5 and 37, colours 6 to 36 are equal, which is 31, so one entry runs to 38; with 38 as the
// second change there are 32 and two entries result.
TEST_P(ColourRuns, SplitAtThirtyTwoEqualColours) {
    const Frame a = randomFrame(4);
    Frame b = a;
    for (int i : GetParam().changed) changeColour(b, i);
    RecordBuilder expected;
    for (const auto& e : GetParam().entries) expected.colours(e.first, b.palette, e.second);
    expected.end().end();
    expectRecord(a, b, expected.bytes);
}

// ThreeEntries has gaps of 38, 31 and 32 colours, so only 40 and 72 share an entry. In GapAtEnd
// the 31 equal colours behind 224 reach the end of the palette and must not be stored.
INSTANTIATE_TEST_SUITE_P(
    Edges, ColourRuns,
    ::testing::Values(ColourCase{"Gap31", {5, 37}, {{5, 38}}},
                      ColourCase{"Gap32", {5, 38}, {{5, 6}, {38, 39}}},
                      ColourCase{"Last", {255}, {{255, 256}}},
                      ColourCase{"First", {0}, {{0, 1}}},
                      ColourCase{"GapAtEnd", {200, 224}, {{200, 225}}},
                      ColourCase{"ThreeEntries", {0, 1, 40, 72, 105}, {{0, 2}, {40, 73}, {105, 106}}},
                      ColourCase{"All", [] { std::vector<int> v; for (int i = 0; i < 256; ++i) v.push_back(i); return v; }(),
                                 {{0, 256}}}),
    testutil::CaseName());

struct TileCase {
    const char* name;
    std::vector<int> changedBytes;
    std::vector<std::pair<int, int>> entries;  // byte offset, byte count
};

void PrintTo(const TileCase& c, std::ostream* os) { *os << c.name; }

class TileRuns : public ::testing::TestWithParam<TileCase> {};

TEST_P(TileRuns, EntriesAsTheFormatSays) {
    const Frame a = randomFrame(5);
    Frame b = a;
    for (int i : GetParam().changedBytes) changeTileByte(b, i);
    RecordBuilder expected;
    // No colour changes here, so the colour part is just its end marker.
    expected.end();
    for (const auto& e : GetParam().entries) expected.tiles(e.first, b.tiles, e.second);
    expected.end();
    expectRecord(a, b, expected.bytes);
}

// Offsets are in bytes and gaps in words. Bytes 0 and 64 lie in words 0 and 32 with 31 equal words
// between them, giving one entry of 33 words or 66 bytes; byte 66 lies in word 33 and starts a
// second entry.
INSTANTIATE_TEST_SUITE_P(
    Edges, TileRuns,
    ::testing::Values(
        // A change in an odd byte starts the entry one byte earlier.
        TileCase{"OddByte", {101}, {{100, 2}}},
        TileCase{"EvenByte", {100}, {{100, 2}}},
        TileCase{"BothBytesOfAWord", {100, 101}, {{100, 2}}},
        TileCase{"Gap31Words", {0, 64}, {{0, 66}}},
        TileCase{"Gap32Words", {0, 66}, {{0, 2}, {66, 2}}},
        TileCase{"Gap31WordsOddEnd", {1, 65}, {{0, 66}}},
        TileCase{"LastWord", {51199}, {{51198, 2}}},
        TileCase{"FirstAndLastByte", {0, 51199}, {{0, 2}, {51198, 2}}}),
    testutil::CaseName());

// The 1024-word cap of an entry counts the equal words taken into it.
TEST(TileRuns, CapCountsEqualWordsToo) {
    const Frame a = randomFrame(6);
    Frame b = a;
    // The changes fall on words 0, 32, 64 and so on. Word 992 is the last one inside the first
    // 1024 words, and the 31 equal words behind it count towards the cap but are not stored.
    for (int w = 0; w <= 1600; w += 32) changeTileWord(b, w);  // gaps of 31 equal words
    RecordBuilder expected;
    expected.end()
        .tiles(0, b.tiles, 2 * 993)      // words 0 to 1023 taken; ends behind word 992
        .tiles(2048, b.tiles, 2 * 577)   // words 1024 to 1600
        .end();
    expectRecord(a, b, expected.bytes);
}

TEST(TileRuns, LongChangeBecomesEntriesOf2048Bytes) {
    const Frame a = randomFrame(7);
    Frame b = a;
    for (int w = 0; w < 3000; ++w) changeTileWord(b, w);
    RecordBuilder expected;
    // 3000 words split into 1024, 1024 and 952, and the last of these makes 1904 bytes.
    expected.end().tiles(0, b.tiles, 2048).tiles(2048, b.tiles, 2048).tiles(4096, b.tiles, 1904).end();
    expectRecord(a, b, expected.bytes);
}

TEST(TileRuns, WholeTileDataChangedGivesBreakMarkers) {
    const Frame a = randomFrame(8);
    Frame b = a;
    for (auto& t : b.tiles) t = static_cast<std::uint8_t>(~t);
    RecordBuilder expected;
    expected.end();
    // An entry costs its byte count plus 128, here 2176. Four cost 8704 and a fifth would bring
    // 10880, so the marker precedes it and counting restarts; the next four fit again, which puts
    // a marker before every fifth entry.
    for (int e = 1; e <= 25; ++e) {
        if (e % 5 == 0) expected.breakMarker();  // cost 5 x 2176 passes 10240
        expected.tiles(2048 * (e - 1), b.tiles, 2048);
    }
    expected.end();
    // Two end markers take 4 bytes, 25 entries 25 x 2052 = 51300 and five break markers 10.
    EXPECT_EQ(expected.bytes.size(), 51314u);
    expectRecord(a, b, expected.bytes);
}

TEST(TileRuns, EverythingChanged) {
    const Frame a = randomFrame(9);
    Frame b = a;
    for (int i = 0; i < 256; ++i) changeColour(b, i);
    for (auto& t : b.tiles) t = static_cast<std::uint8_t>(~t);
    // The colours cost 384, which does not move the breaks.
    RecordBuilder expected;
    // 256 colours plus 128 cost 384. With four tile entries that is 9088, still below 10240, so
    // the first marker stays before entry 5.
    expected.colours(0, b.palette, 256).end();
    for (int e = 1; e <= 25; ++e) {
        if (e % 5 == 0) expected.breakMarker();
        expected.tiles(2048 * (e - 1), b.tiles, 2048);
    }
    expected.end();
    // This is the 51314 bytes of the previous test plus 515 for the colour entry.
    EXPECT_EQ(expected.bytes.size(), 51829u);
    expectRecord(a, b, expected.bytes);
}

// A break marker goes in front of the entry that brings the cost to 10240
// or more, and the cost then starts from 0 without that entry.
struct BreakCase {
    const char* name;
    std::vector<int> changedColours;
    int lastEntryBytes;  // of a fifth tile entry behind four of 2048
    bool breakBeforeFifth;
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

class BreakAt : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakAt, CostOf10240) {
    const Frame a = randomFrame(10);
    Frame b = a;
    for (int i : GetParam().changedColours) changeColour(b, i);
    for (int w = 0; w < 4096; ++w) changeTileWord(b, w);
    // The 40 unchanged words are more than an entry bridges, so the fifth entry starts at byte 2 *
    // 4136 = 8272 whatever its length.
    const int fifthStart = 2 * (4096 + 40);
    for (int w = 0; w < GetParam().lastEntryBytes / 2; ++w) changeTileWord(b, 4096 + 40 + w);
    RecordBuilder expected;
    if (!GetParam().changedColours.empty())  // neighbours: one entry
        expected.colours(GetParam().changedColours.front(), b.palette, GetParam().changedColours.back() + 1);
    expected.end();
    for (int e = 0; e < 4; ++e) expected.tiles(2048 * e, b.tiles, 2048);
    if (GetParam().breakBeforeFifth) expected.breakMarker();
    expected.tiles(fifthStart, b.tiles, GetParam().lastEntryBytes).end();
    expectRecord(a, b, expected.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Costs, BreakAt,
    ::testing::Values(
        // 4 x 2176 + 1408 + 128 = 10240 exactly.
        BreakCase{"Exactly10240", {}, 1408, true},
        BreakCase{"JustBelow", {}, 1406, false},
        // A colour entry of 2 colours costs 130, which the tiles carry on:
        // 130 + 4 x 2176 + 1278 + 128 = 10240.
        BreakCase{"ColoursCarryOver", {7, 8}, 1278, true},
        BreakCase{"ColoursJustBelow", {7, 8}, 1276, false}),
    testutil::CaseName());

// Many small entries: the break positions follow from 130 per entry, and
// the cost of the colours runs on into the tiles.
TEST(BreakAt, ColourCostRunsIntoTheTiles) {
    // A step of 33 leaves 32 equal colours or words between changes, just enough to give each
    // change an entry of its own.
    for (bool withColours : {false, true}) {
        const Frame a = randomFrame(11);
        Frame b = a;
        if (withColours)
            for (int i = 0; i < 256; i += 33) changeColour(b, i);  // 8 entries, cost 8 x 129
        for (int w = 0; w < 25600; w += 33) changeTileWord(b, w);  // 776 entries, cost 130 each
        const Bytes record = difference(a, b);
        conv::Player player;
        player.frame = a;
        ASSERT_EQ(player.apply(record, false), "");
        EXPECT_TRUE(player.frame == b);
        EXPECT_EQ(player.colourEntries, withColours ? 8 : 0);
        EXPECT_EQ(player.tileEntries, 776);
        // First break in front of entry 79 (79 x 130 = 10270), or of entry
        // 71 when the colours have cost 1032; then every 79 entries.
        std::vector<int> breaksBefore;
        std::size_t at = 0;
        // Reads the next word of the record, low byte first, and moves `at` behind it. The loop
        // below skips the colour entries with it: after each length word come one byte for the
        // first colour and that many bytes of data.
        auto word = [&] { at += 2; return static_cast<int>(record[at - 2] | record[at - 1] << 8); };
        while (word() != 0xFFFF) at += 1 + static_cast<std::size_t>(record[at - 2] | record[at - 1] << 8);
        for (int entry = 1, v; (v = word()) != 0xFFFF;) {
            // A marker is noted under the number of the entry that follows it, and the entry count
            // does not advance.
            if (v == 0xFFFE) { breaksBefore.push_back(entry); continue; }
            // word() moves `at` past the length itself before the sum is formed, so this skips
            // both the length word and the tile data.
            at += static_cast<std::size_t>(word());
            ++entry;
        }
        std::vector<int> expected;
        // After a break the cost starts from 0 without the entry behind it, so 79 more entries are
        // needed: 71 is followed by 150. With colours, 1032 + 70 x 130 = 10132 still fits and
        // entry 71 does not.
        for (int e = withColours ? 71 : 79; e <= 776; e += 79) expected.push_back(e);
        EXPECT_EQ(breaksBefore, expected) << (withColours ? "with colours" : "tiles only");
    }
}

// ---- sequences played back ----

struct Sequence {
    // The frames come from a function, so they are built when the test runs and not when the cases
    // are registered.
    const char* name;
    std::function<std::vector<Frame>()> make;
};

void PrintTo(const Sequence& c, std::ostream* os) { *os << c.name; }

class PlayBack : public ::testing::TestWithParam<Sequence> {};

// Every record applied in order rebuilds its frame; the closing record
// returns to frame 1.
TEST_P(PlayBack, EveryFrameRebuilt) {
    const std::vector<Frame> frames = GetParam().make();
    // One animator and one buffer serve the whole sequence, so anything left over from an earlier
    // record would show up in a later one. Only the first n bytes of the buffer belong to the
    // current record.
    Animator animator;
    Bytes buffer(Animator::recordBufferLength);
    std::vector<std::unique_ptr<PcxFile>> objects;
    for (const Frame& f : frames) objects.push_back(PcxFileProbe::frame(f));
    conv::Player player;
    std::uint16_t n = animator.writeOutFirstScreenData(*objects[0], buffer.data());
    ASSERT_EQ(player.apply(Bytes(buffer.begin(), buffer.begin() + n), true), "");
    ASSERT_TRUE(player.frame == frames[0]);
    for (std::size_t i = 1; i <= frames.size(); ++i) {
        // The last round wraps to frame 0. With a single frame it compares that frame with itself.
        const std::size_t to = i % frames.size();
        n = animator.evaluateDifferences(*objects[i - 1], *objects[to], buffer.data());
        ASSERT_LE(n, Animator::recordBufferLength);
        ASSERT_EQ(player.apply(Bytes(buffer.begin(), buffer.begin() + n), false), "") << "record " << i;
        ASSERT_TRUE(player.frame == frames[to]) << "record " << i;
    }
}

std::vector<Frame> smallChanges(std::uint64_t seed, int count) {
    conv::Random random(seed);
    std::vector<Frame> frames{randomFrame(seed)};
    for (int i = 1; i < count; ++i) {
        Frame f = frames.back();
        // The number of changes is drawn once, in the loop's initializer. A colour drawn twice
        // moves on by two, so it stays changed.
        for (int k = random.below(40); k > 0; --k) changeColour(f, static_cast<int>(random.below(256)));
        for (int k = random.below(3000); k > 0; --k) f.tiles[random.below(51200)] = random.byte();
        frames.push_back(f);
    }
    return frames;
}

// Changes in patterns meant to end runs exactly at their limits: words
// changed every 32 or 33 words, blocks of 1023 to 1025 words.
std::vector<Frame> patterned(std::uint64_t seed) {
    conv::Random random(seed);
    std::vector<Frame> frames{randomFrame(seed)};
    // The steps 31, 32 and 33 leave 30, 31 and 32 equal words between changes, around the point
    // where an entry splits. Each frame builds on the one before.
    for (int step : {31, 32, 33, 1, 2}) {
        Frame f = frames.back();
        for (int w = static_cast<int>(random.below(40)); w < 25600; w += step) changeTileWord(f, w);
        for (int i = static_cast<int>(random.below(3)); i < 256; i += step) changeColour(f, i);
        frames.push_back(f);
    }
    for (int block : {1023, 1024, 1025, 2047, 2049}) {
        Frame f = frames.back();
        // At least 32 unchanged words follow each block, so blocks never share an entry. A block
        // of 1025 words needs a second entry for its last word, and one of 2049 a third.
        for (int w = 0; w + block < 25600; w += block + 32 + static_cast<int>(random.below(3)))
            for (int k = 0; k < block; ++k) changeTileWord(f, w + k);
        frames.push_back(f);
    }
    return frames;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PlayBack,
    ::testing::Values(Sequence{"OneFrame", [] { return std::vector<Frame>{randomFrame(20)}; }},
                      Sequence{"Unrelated", [] { return std::vector<Frame>{randomFrame(21), randomFrame(22), randomFrame(23)}; }},
                      Sequence{"SmallChanges", [] { return smallChanges(24, 12); }},
                      Sequence{"Patterned", [] { return patterned(25); }},
                      Sequence{"PaletteOnly", [] {
                          std::vector<Frame> v{randomFrame(26)};
                          for (int i = 0; i < 5; ++i) {
                              Frame f = v.back();
                              // The steps of 7 to 11 colours leave gaps too short to split an
                              // entry, and the tile data stays equal throughout.
                              for (int c = i; c < 256; c += 7 + i) changeColour(f, c);
                              v.push_back(f);
                          }
                          return v;
                      }}),
    testutil::CaseName());

TEST(FindEnds, ColourAndTileRunEnds) {
    const Frame a = randomFrame(30);
    Frame b = a;
    changeColour(b, 10);
    changeColour(b, 41);
    changeColour(b, 74);
    changeTileWord(b, 0);
    changeTileWord(b, 31);
    changeTileWord(b, 64);
    std::unique_ptr<PcxFile> pa = PcxFileProbe::frame(a);
    std::unique_ptr<PcxFile> pb = PcxFileProbe::frame(b);
    Animator animator;
    // Both functions return the end behind the last change, not its index. For tiles, the start
    // and the end are byte offsets: word 31 ends at byte 64.
    EXPECT_EQ(animator.findColourChangeEnd(10, *pa, *pb), 42);  // 41 is 30 behind 10, 74 is 32 behind 41
    EXPECT_EQ(animator.findColourChangeEnd(74, *pa, *pb), 75);
    EXPECT_EQ(animator.findAnimateEnd(0, *pa, *pb), 64);        // words 0 and 31; word 64 is 32 behind
    EXPECT_EQ(animator.findAnimateEnd(128, *pa, *pb), 130);
}

TEST(WriteWord, LowByteFirst) {
    Bytes buffer(4, 0);
    // Starting at 1 shows that the word may lie at an odd position and that the bytes on either
    // side are left alone.
    std::uint16_t position = 1;
    Animator().writeWord(0xABCD, position, buffer.data());
    EXPECT_EQ(position, 3);
    EXPECT_EQ(conv::hex(buffer), "00 cd ab 00");
}

}  // namespace
