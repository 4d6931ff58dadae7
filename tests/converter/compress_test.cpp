// The compressor: exact codes for the edge cases of the format, and every
// record length from 2 to 64000 decoded back by the test decoder.
#include <gtest/gtest.h>

#include "compress.h"
#include "support.h"
#include "testutil.h"

using conv::Bytes;

namespace {

Bytes compressed(const Bytes& record) {
    Bytes out(Compressor::maxCompressedLength(static_cast<std::uint32_t>(record.size())) + 16, 0xEE);
    Compressor c;
    const std::uint32_t n = c.compress(record.data(), static_cast<std::uint16_t>(record.size()), out.data());
    // Nothing is written behind what compress reports.
    for (std::size_t i = n; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "byte " << i;
    out.resize(n);
    return out;
}

Bytes repeated(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

// Interleaves an even and an odd stream (as long, or one shorter) into a
// record.
Bytes interleave(const Bytes& even, const Bytes& odd) {
    EXPECT_TRUE(odd.size() == even.size() || odd.size() + 1 == even.size());
    Bytes r;
    for (std::size_t i = 0; i < even.size(); ++i) {
        r.push_back(even[i]);
        if (i < odd.size()) r.push_back(odd[i]);
    }
    return r;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

Bytes ascending(int from, int count) {
    Bytes r;
    for (int i = 0; i < count; ++i) r.push_back(static_cast<std::uint8_t>(from + i));
    return r;
}

struct CodeCase {
    const char* name;
    Bytes record;
    Bytes codes;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class CompressCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CompressCodes, GivesExactCodes) {
    const CodeCase& c = GetParam();
    EXPECT_EQ(conv::hex(compressed(c.record)), conv::hex(c.codes));
}

const Bytes fours128 = repeated(128, 0x44);  // an odd stream: 7F 44
const Bytes fours129 = repeated(129, 0x44);  // 7F 44 80 44

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, CompressCodes,
    ::testing::Values(
        CodeCase{"FourFF", {0xFF, 0xFF, 0xFF, 0xFF}, {0x01, 0xFF, 0x01, 0xFF}},
        CodeCase{"LongerThanRecord",
                 {0x02, 0x00, 0x05, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF},
                 {0x82, 0x02, 0x05, 0x12, 0x01, 0xFF, 0x81, 0x00, 0x34, 0x01, 0xFF}},
        CodeCase{"SixEqual", repeated(6, 0x07), {0x02, 0x07, 0x02, 0x07}},
        CodeCase{"FiveEqual", repeated(5, 0x05), {0x02, 0x05, 0x01, 0x05}},
        CodeCase{"AllDifferent", {1, 2, 3, 4, 5, 6}, {0x82, 1, 3, 5, 0x82, 2, 4, 6}},
        // Two equal bytes end a literal: 01 02 03 03 is a literal of two
        // and a repeat of two, not a literal of four.
        CodeCase{"EqualPairEndsLiteral", {1, 0, 2, 0, 3, 0, 3, 0}, {0x81, 1, 2, 0x01, 3, 0x03, 0}},
        CodeCase{"Repeat260", repeated(260, 0x09), {0x7F, 9, 0x01, 9, 0x7F, 9, 0x01, 9}},
        CodeCase{"Literal130", interleave(ascending(0, 130), repeated(130, 0x44)),
                 concat({{0xFF}, ascending(0, 128), {0x81, 0x80, 0x81}, {0x7F, 0x44, 0x01, 0x44}})},
        CodeCase{"TwoBytes", {0x12, 0x34}, {0x80, 0x12, 0x80, 0x34}},
        CodeCase{"ThreeBytes", {0x12, 0x34, 0x12}, {0x01, 0x12, 0x80, 0x34}},
        CodeCase{"Repeat128", interleave(repeated(128, 0xAB), fours128),
                 {0x7F, 0xAB, 0x7F, 0x44}},
        // 129 equal: the cut at 128 leaves one byte for a literal.
        CodeCase{"Repeat129", interleave(repeated(129, 0xAB), fours128),
                 {0x7F, 0xAB, 0x80, 0xAB, 0x7F, 0x44}},
        // After the cut the next code starts afresh: the 129th byte and a
        // different one make a literal of two.
        CodeCase{"Repeat129ThenOther",
                 interleave(concat({repeated(129, 0xAB), {0x01}}), repeated(130, 0x44)),
                 {0x7F, 0xAB, 0x81, 0xAB, 0x01, 0x7F, 0x44, 0x01, 0x44}},
        // The cut at 128 falls between two equal bytes: they do not become
        // a repeat.
        CodeCase{"Literal128ThenEqualByte", interleave(concat({ascending(0, 128), {0x7F}}), fours129),
                 concat({{0xFF}, ascending(0, 128), {0x80, 0x7F}, {0x7F, 0x44, 0x80, 0x44}})},
        CodeCase{"Literal127ThenPair", interleave(concat({ascending(0, 127), {0x7E}}), fours128),
                 concat({{0xFD}, ascending(0, 126), {0x01, 0x7E}, {0x7F, 0x44}})},
        // A literal of one byte before a repeat; a repeat before a literal
        // of one at the end.
        CodeCase{"SingleThenRepeat", interleave({1, 2, 2, 2}, {9, 9, 9, 8}),
                 {0x80, 1, 0x02, 2, 0x02, 9, 0x80, 8}}),
    testutil::CaseName());

// Records of every length from 2 to 64000, of several kinds, decoded by the
// test decoder and checked against the rules of the codes. Split in ranges
// so that the runner can spread them.
enum Kind { randomBytes, randomRuns, worstCase, fewValues, kindCount };

// A record of 64000 bytes of one kind; shorter records are its beginnings.
Bytes makeRecord(Kind kind, std::uint64_t seed) {
    conv::Random random(seed);
    Bytes r;
    r.reserve(64000);
    switch (kind) {
    case randomBytes:
        while (r.size() < 64000) r.push_back(random.byte());
        break;
    case randomRuns:
        // Runs of 1 to 300 around the cut at 128, each of a random value.
        while (r.size() < 64000) {
            const std::uint8_t v = random.byte();
            for (std::uint32_t n = 1 + random.below(300); n > 0 && r.size() < 64000; --n) r.push_back(v);
        }
        break;
    case worstCase: {
        // Each stream x x y, x' x' y', ... with all neighbours different:
        // 4 code bytes for every 3 bytes.
        Bytes stream;
        for (unsigned t = 0; stream.size() < 32000; ++t) {
            stream.push_back(static_cast<std::uint8_t>(3 * t));
            stream.push_back(static_cast<std::uint8_t>(3 * t));
            stream.push_back(static_cast<std::uint8_t>(3 * t + 1));
        }
        stream.resize(32000);
        Bytes other(stream.begin(), stream.end());
        for (auto& b : other) b ^= 0x5A;
        r = interleave(stream, other);
        break;
    }
    case fewValues:
        // Two values at random: many short repeats and short literals.
        while (r.size() < 64000) r.push_back(random.below(2) ? 0x00 : 0x01);
        break;
    default:
        break;
    }
    return r;
}

struct LengthRange {
    std::uint32_t from;  // inclusive
    std::uint32_t to;    // inclusive
};

void PrintTo(const LengthRange& r, std::ostream* os) { *os << r.from << " to " << r.to; }

class CompressRoundTrip : public ::testing::TestWithParam<LengthRange> {};

TEST_P(CompressRoundTrip, EveryLengthDecodesBack) {
    static const Bytes records[kindCount] = {makeRecord(randomBytes, 1), makeRecord(randomRuns, 2),
                                             makeRecord(worstCase, 3), makeRecord(fewValues, 4)};
    Bytes out(Compressor::maxCompressedLength(64000));
    Compressor compressor;
    Bytes decoded;
    for (std::uint32_t length = GetParam().from; length <= GetParam().to; ++length) {
        const Bytes& full = records[length % kindCount];
        const std::uint32_t n = compressor.compress(full.data(), static_cast<std::uint16_t>(length), out.data());
        ASSERT_LE(n, Compressor::maxCompressedLength(length)) << "length " << length;
        const Bytes codes(out.begin(), out.begin() + n);
        std::size_t used = 0;
        const std::string error = conv::decodeRecord(codes, 0, length, decoded, used);
        ASSERT_EQ(error, "") << "length " << length;
        ASSERT_EQ(used, n) << "length " << length;
        ASSERT_TRUE(std::equal(decoded.begin(), decoded.end(), full.begin())) << "length " << length;
        // The rules are checked on a sample: they cost more than decoding.
        if (length % 97 == 0 || length < 600 || length > 63900) {
            ASSERT_EQ(conv::checkCodeRules(codes, length), "") << "length " << length;
        }
    }
}

std::vector<LengthRange> lengthRanges() {
    std::vector<LengthRange> ranges;
    const std::uint32_t step = 4000;
    for (std::uint32_t from = 2; from <= 64000; from += step)
        ranges.push_back({from, std::min<std::uint32_t>(from + step - 1, 64000)});
    return ranges;
}

INSTANTIATE_TEST_SUITE_P(Lengths, CompressRoundTrip, ::testing::ValuesIn(lengthRanges()),
                         [](const ::testing::TestParamInfo<LengthRange>& info) {
                             return std::to_string(info.param.from) + "to" + std::to_string(info.param.to);
                         });

// The worst case of a whole record: longer than the record, and longer than
// 65535, still written whole within the bound.
TEST(Compress, WorstCaseRecordGrowsPast16Bits) {
    const Bytes record = makeRecord(worstCase, 3);
    const Bytes codes = compressed(record);
    // Per stream of 32000: 10666 times x x y at 4 code bytes, then x x at 2.
    EXPECT_EQ(codes.size(), 2u * (10666 * 4 + 2));
    EXPECT_GT(codes.size(), 65535u);
    Bytes decoded;
    std::size_t used = 0;
    ASSERT_EQ(conv::decodeRecord(codes, 0, record.size(), decoded, used), "");
    EXPECT_EQ(used, codes.size());
    EXPECT_TRUE(decoded == record);
    EXPECT_EQ(conv::checkCodeRules(codes, record.size()), "");
}

// A compressor keeps nothing from one record to the next.
TEST(Compress, OneCompressorForManyRecords) {
    Compressor c;
    Bytes out(256);
    const Bytes a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const Bytes b = {0xFF, 0xFF, 0xFF, 0xFF};
    c.compress(a.data(), static_cast<std::uint16_t>(a.size()), out.data());
    const std::uint32_t n = c.compress(b.data(), 4, out.data());
    EXPECT_EQ(conv::hex(Bytes(out.begin(), out.begin() + n)), "01 ff 01 ff");
}

}  // namespace
