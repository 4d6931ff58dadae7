// Expressions, evaluated by quelm and read back from the labels file: an
// "equ" name takes the full 32-bit value, which the file prints in hex.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "asmtest.h"

namespace {

using asmtest::Workspace;

struct ExprCase {
    const char* expression;
    const char* value;  // as the labels file writes it; nullptr when it fails
    int code = 34;      // the failure's code: 29 "bad expression", or 6 for trailing text
    int pass = 0;       // the pass that reports it
};

// Line 1 org, line 2 a label at $8000, line 3 a name with the value 0, line 4
// the expression under test.
const char* const kPrologue = "\torg $8000\nhere: nop\nzero equ 0\n";

TEST(Expressions, ValuesAndFailures) {
    const std::vector<ExprCase> cases = {
        {"2+3*4", "14"},                  // strictly left to right
        {"10-2-3", "5"},
        {"2*-3", "fffffffa"},
        {"-2*3", "fffffffa"},
        {"3 * - 2", "fffffffa"},
        {"- 5", "fffffffb"},
        {"1 + 2", "3"},
        {"1-2", "ffffffff"},
        {"100/7", "e"},
        {"-7/2", "fffffffd"},             // quotient toward zero
        {"7/-2", "fffffffd"},
        {"-7/-2", "3"},
        {"$F0|$0F", "ff"},
        {"$ff&%1010", "a"},
        {"1|2&2", "2"},
        {"$7FFFFFFF+1", "80000000"},      // wraps
        {"$10000*$10000+7", "7"},
        {"$7fffffff*2", "fffffffe"},
        {"4294967295", "ffffffff"},
        {"$FFFFFFFF", "ffffffff"},
        {"-1", "ffffffff"},
        {"-2147483648", "80000000"},
        {"$80000000/-1", "80000000"},     // the most negative value over -1 is itself
        {"$80000000*-1", "80000000"},
        {"%0000000000000000000000000000000000000001", "1"},
        {"-2147483648/-1", "80000000"},
        {"0", "0"},
        {"$0000000000000001", "1"},       // leading zeros do not make a constant too large
        {"00000000000000000000042", "2a"},
        {"%100000000000000000000000000000000", "0"},   // bits above bit 31 are lost
        {"%111111111111111111111111111111111", "ffffffff"},
        {"%0101", "5"},
        {"$aBcD", "abcd"},
        {"5--1", "6"},                    // 5 minus -1
        {"here+2", "8002"},
        {"here", "8000"},
        {"later-here", "1"},              // a label further down is known in pass 2
        {"zero+1", "1"},
        {"public zero", "0"},
        {"PUBLIC zero", "0"},             // the word in front in any case
        {"PuBlIc here+1", "8001"},
        {"public here:+1", "8001"},
        {"public later-here", "1"},
        {"publichere", nullptr, 29, 2},   // no word in front: one name, not defined
        {"publi", nullptr, 29, 2},
        {"public  here", nullptr, 29, 1}, // one space behind the word, then the name
        {"public 1", nullptr, 29, 1},
        {"public", nullptr, 29, 2},       // a name itself
        {"here:+1", "8001"},              // the colon after a name is optional there too
        {"4294967296", nullptr, 29, 1},   // too large for 32 bits
        {"$100000000", nullptr, 29, 1},
        {"99999999999999999999", nullptr, 29, 1},
        {"5/0", nullptr, 29, 2},          // division by zero fails in pass 2 only
        {"0/0", nullptr, 29, 2},
        {"here/zero", nullptr, 29, 2},
        {"1+1/zero*5", nullptr, 29, 2},
        {"--1", nullptr, 29, 1},
        {"$", nullptr, 29, 1},
        {"%", nullptr, 29, 1},
        {"$ 1", nullptr, 29, 1},
        {"%2", nullptr, 29, 1},
        {"+1", nullptr, 29, 1},
        {"1+", nullptr, 29, 1},
        {"1+;", nullptr, 29, 1},
        // Groups are worked out where they stand; the rest stays left to right.
        {"(1)", "1"},
        {"2+(3*4)", "e"},
        {"(2+3)*4", "14"},
        {"2*(3+4)*2", "1c"},
        {"((((1))))", "1"},
        {"( 1 + 2 ) * 3", "9"},
        {"-(2+3)", "fffffffb"},
        {"10-(2-3)", "b"},
        {"(here+2)/256", "80"},
        {"1/(zero+1)", "1"},
        {"(", nullptr, 29, 1},
        {"(1", nullptr, 29, 1},
        {"((1)", nullptr, 29, 1},
        {"(1))", nullptr, 6, 1},
        {"()", nullptr, 29, 1},
        {"1(2)", nullptr, 6, 1},
        {"(1)(2)", nullptr, 6, 1},
        {"--(1)", nullptr, 29, 1},
        {"5/(zero)", nullptr, 29, 2},
        // Character constants: the code of the one character between the quotes.
        {"'a'", "61"},
        {"'A'+1", "42"},
        {"' '", "20"},
        {"'''", "27"},
        {"';'", "3b"},
        {"'\\'", "5c"},                   // no escapes: a backslash is itself
        {"-'a'", "ffffff9f"},
        {"'a'*256+'b'", "6162"},
        {"'\xe9'", "e9"},                 // a byte above 127 is its code, 0 to 255
        {"'ab'", nullptr, 29, 1},
        {"''", nullptr, 29, 1},
        {"'", nullptr, 29, 1},
        {"'a", nullptr, 29, 1},
        // Byte operators apply to the whole expression behind them.
        {"<$123456", "56"},
        {">$123456", "34"},
        {"^$123456", "12"},
        {"<-1", "ff"},
        {"^-1", "ff"},
        {">here+$100", "81"},              // the high byte of here+$100
        {"> here", "80"},
        {"<(here+1)*2", "2"},
        {"(<here)+1", "1"},                // a group may start with one
        {"(>$1234)*2", "24"},
        {"<'a'", "61"},
        {"1+<2", nullptr, 29, 1},          // only at the start
        {"<", nullptr, 29, 1},
        {"<<1", nullptr, 29, 1},
        {"<>1", nullptr, 29, 1},
        {"-<1", nullptr, 29, 1},
        {"<later-1", "0"},                 // a later label, known in pass 2
        {"~1", nullptr, 29, 1},
        // Comparisons: 1 or 0, between sides that are each worked out first.
        {"3=3", "1"},
        {"3==4", "0"},
        {"3<>4", "1"},
        {"3!=3", "0"},
        {"-1<0", "1"},                     // signed
        {"$7fffffff>-1", "1"},
        {"2<=2", "1"},
        {"3>=4", "0"},
        {"2+1 = 1*3", "1"},                // each side left to right
        {"here-1 > here", "0"},
        {"<here = 0", "1"},                // a byte operator takes its side only
        {"^$123456 = >$1234", "1"},
        {"(1=1)+(2=2)", "2"},
        {"1<2<3", "1"},                    // (1<2)<3
        {"1<<2", nullptr, 6, 1},           // no shifts
        {"8>>1", nullptr, 6, 1},
        {"1=", nullptr, 29, 1},
        {"1!2", nullptr, 6, 1},
        {"1=>2", "0"},                     // 1 = (>2)
        {"%12", nullptr, 6, 1},           // the constant ends before the 2
        {"$1G", nullptr, 6, 1},
        {"5 6", nullptr, 6, 1},
        {"Here", nullptr, 29, 2},         // names distinguish case
        {"nowhere", nullptr, 29, 2},
        {"v", nullptr, 29, 2},            // not yet defined on its own line
    };
    for (const ExprCase& c : cases) {
        SCOPED_TRACE(std::string("v equ ") + c.expression);
        Workspace ws;
        ws.put("e.asm", std::string(kPrologue) + "v equ " + c.expression + "\nlater:\n");
        testutil::RunResult r = ws.quelm({"e.asm", "object", "labels"});
        std::string lab = ws.read("e.lab");
        if (c.value) {
            EXPECT_EQ(r.out, asmtest::cleanRun());
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(lab, "here equ $8000\nlater equ $8001\nv equ $" + std::string(c.value) +
                               "\nzero equ $0\n");
        } else {
            std::string rep = asmtest::report(4, c.code);
            EXPECT_EQ(r.out, c.pass == 1 ? asmtest::failedPass1(rep) : asmtest::failedPass2(rep));
            EXPECT_EQ(r.exitCode, 1);
            // Pass 1 defines the labels; "equ" names come only from pass 2.
            EXPECT_EQ(lab, c.pass == 1 ? "here equ $8000\nlater equ $8001\n"
                                       : "here equ $8000\nlater equ $8001\nzero equ $0\n");
        }
    }
}

// A line that fills 1023 characters with single-digit operands and operators.
TEST(Expressions, LongestLine) {
    std::string expr = "1";
    while (expr.size() + 2 <= 1023 - 8) expr += "+1";
    std::string line = "v equ " + expr;
    ASSERT_LE(line.size(), 1023u);
    Workspace ws;
    ws.put("e.asm", std::string(kPrologue) + line + "\n");
    testutil::RunResult r = ws.quelm({"e.asm", "object", "labels"});
    EXPECT_EQ(r.out, asmtest::cleanRun());
    char want[32];
    std::snprintf(want, sizeof want, "v equ $%zx\n", (expr.size() + 1) / 2);
    EXPECT_NE(ws.read("e.lab").find(want), std::string::npos) << ws.read("e.lab");
}

// Decimal and hexadecimal constants of every length from one digit to more
// than a 64-bit word holds (leading zeros), in either case, ending the line
// or followed by an operator, a blank or a comment: the labels file gives
// each value as the standard library reads the digits.
TEST(Expressions, ConstantsOfEveryLength) {
    uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>(state >> 33);
    };
    const char* const tails[] = {"", "+1", " ", " ;c", "-$10", "*2"};
    std::string source = kPrologue, expected;
    std::vector<std::pair<std::string, std::string>> names;  // name, its line in the labels file
    int n = 0;
    for (int base : {10, 16}) {
        for (int length = 1; length <= 20; ++length) {
            for (int k = 0; k < 12; ++k, ++n) {
                // At most 9 decimal or 8 hexadecimal significant digits: the
                // value fits 32 bits; longer runs start with zeros.
                const int significant = std::min(length, base == 10 ? 9 : 8);
                std::string digits(static_cast<size_t>(length - significant), '0');
                for (int i = 0; i < significant; ++i)
                    digits += base == 10 ? "0123456789"[next() % 10] : "0123456789abcdefABCDEF"[next() % 22];
                const char* tail = tails[next() % 6];
                uint64_t value = std::stoull(digits, nullptr, base);
                if (std::string(tail) == "+1") value += 1;
                if (std::string(tail) == "-$10") value -= 16;
                if (std::string(tail) == "*2") value *= 2;
                const std::string name = "c" + std::to_string(n);
                source += name + " equ " + (base == 16 ? "$" : "") + digits + tail + "\n";
                char hex[16];
                std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(value & 0xFFFFFFFFu));
                names.push_back({name, name + " equ $" + hex});
            }
        }
    }
    Workspace ws;
    ws.put("e.asm", source);
    testutil::RunResult r = ws.quelm({"e.asm", "object", "labels"});
    EXPECT_EQ(r.out, asmtest::cleanRun());
    const std::string lab = ws.read("e.lab");
    for (const auto& [name, line] : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(lab.find(line + "\n"), std::string::npos);
    }
}

}  // namespace
