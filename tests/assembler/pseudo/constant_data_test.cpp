// Constant data (dc.b, dc.w, dc.l): the bytes of every item, low first,
// made where the object file's bytes are gathered and handed on in pieces;
// the strings of dc.b as the string reader takes them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "asmtest.h"
#include "testutil.h"

namespace {

using asmtest::Workspace;

// A long program of lines of every width in any order, with items of every
// plain form (decimal, hexadecimal, binary, strings of dc.b) and white
// space or none between them: far more bytes than one piece of the object
// file holds, so that lines end at every place of a piece and cross from
// one piece into the next. The object file must hold every item's bytes as
// the test makes them from the items; the lines of its first 60000 bytes
// must give them as 64tass gives them (whose binary output is one 64 KB
// address space; the peers' ca65 set-up links one bank).
TEST(ConstantData, EveryItemsBytesAcrossThePiecesOfTheObjectFile) {
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    std::string quelm = "\torg $808000\n", tass = "\t* = 0\n\t.logical $808000\n";
    std::string expected;
    const size_t tassBytes = 60000;
    size_t tassLength = 0;  // the bytes of the lines given to 64tass
    const char* const words[] = {"dc.b", "dc.w", "dc.l"};
    const char* const tassWords[] = {".text", ".word", ".long"};
    while (expected.size() < 200000) {
        const uint32_t kind = next(3);
        const int width = kind == 0 ? 1 : kind == 1 ? 2 : 3;
        std::string items;
        const uint32_t count = 1 + next(6);
        for (uint32_t i = 0; i < count; ++i) {
            if (i > 0) items += next(3) == 0 ? ", " : ",";
            if (width == 1 && next(4) == 0) {
                // A string: printable characters, no quote or backslash
                // (which the peers read otherwise).
                std::string text;
                for (uint32_t n = 1 + next(20); n > 0; --n) {
                    char c = static_cast<char>(' ' + next(95));
                    if (c == '"' || c == '\\') c = 'q';
                    text += c;
                }
                items += "\"" + text + "\"";
                expected += text;
                continue;
            }
            const uint32_t highest = width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFu;
            const uint32_t value = next(4) == 0 ? highest - next(3) : next(highest + 1);
            switch (next(3)) {
            case 0: items += std::to_string(value); break;
            case 1: {
                static const char digits[] = "0123456789abcdef";
                std::string hex;
                for (uint32_t v = value; v != 0 || hex.empty(); v >>= 4) hex.insert(hex.begin(), digits[v & 15]);
                items += "$" + hex;
                break;
            }
            default: {
                std::string binary;
                for (uint32_t v = value; v != 0 || binary.empty(); v >>= 1) binary.insert(binary.begin(), v & 1 ? '1' : '0');
                items += "%" + binary;
                break;
            }
            }
            for (int b = 0; b < width; ++b) expected += static_cast<char>((value >> (8 * b)) & 0xFF);
        }
        quelm += std::string("\t") + words[kind] + " " + items + "\n";
        if (expected.size() <= tassBytes) {
            tass += std::string("\t") + tassWords[kind] + " " + items + "\n";
            tassLength = expected.size();
        }
    }
    tass += "\t.here\n";

    Workspace ws;
    ws.put("c.asm", quelm);
    testutil::RunResult r = ws.quelm({"c.asm", "object"});
    ASSERT_EQ(r.out, asmtest::cleanRun());
    const std::string got = ws.read("c.obj");
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << asmtest::firstDifference(expected, got);
    asmtest::expectPeersGive(ws, asmtest::with64tass, got.substr(0, tassLength), "", tass);
}

// Strings of dc.b at the edges of the reader: the character behind the
// opening quote is always the string's, a backslash takes the character
// behind it as it is, and a line that ends inside the string is an error
// that places nothing.
struct StringCase {
    const char* name;
    const char* line;  // behind "dc.b "
    const char* bytes;  // hex; null: "string not terminated"
};

const std::vector<StringCase> kStrings = {
    {"Plain", "\"abc\"", "61 62 63"},
    {"WithNumbersAround", "1,\"ab\",2", "01 61 62 02"},
    {"OneCharacter", "\"x\"", "78"},
    {"QuoteFirst", "\"\"\"", "22"},
    {"EscapedQuote", "\"a\\\"b\"", "61 22 62"},
    {"EscapedBackslash", "\"a\\\\b\"", "61 5c 62"},
    {"EscapeFirst", "\"\\\"x\"", "22 78"},
    {"LongerThanSixteen", "\"0123456789abcdefghijklmnopqrstuvwxyz\"",
     "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70 71 72 73 74 75 76 77 78 79 7a"},
    {"EscapesAcrossSixteen", "\"0123456789abcde\\\"fghijklmnop\\\\q\"",
     "30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 22 66 67 68 69 6a 6b 6c 6d 6e 6f 70 5c 71"},
    {"TwoStrings", "\"ab\",\"cd\"", "61 62 63 64"},
    {"CommentBehind", "\"a;b\" ; c", "61 3b 62"},
    {"Unterminated", "\"abc", nullptr},
    {"BackslashAtTheEnd", "\"abc\\", nullptr},
    {"UnterminatedAfterAnEscape", "\"\\\"", nullptr},
};

class StringsOfConstantData : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringsOfConstantData, AreTheBytesBetweenTheQuotes) {
    const StringCase& c = GetParam();
    Workspace ws;
    ws.put("c.asm", std::string("\torg $808000\n\tdc.b 7\n\tdc.b ") + c.line + "\n\tdc.b 9\n");
    testutil::RunResult r = ws.quelm({"c.asm", "object"});
    if (!c.bytes) {
        EXPECT_EQ(r.out, asmtest::failedPass1(asmtest::report(3, 25))) << c.line;
        return;
    }
    ASSERT_EQ(r.out, asmtest::cleanRun()) << c.line;
    EXPECT_EQ(testutil::hex(ws.read("c.obj")), testutil::hex(asmtest::bytes(std::string("07 ") + c.bytes + " 09")));
}

INSTANTIATE_TEST_SUITE_P(ConstantData, StringsOfConstantData, ::testing::ValuesIn(kStrings), testutil::CaseName());

}  // namespace
