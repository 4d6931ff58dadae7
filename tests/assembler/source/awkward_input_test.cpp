// Awkward input: CR LF line ends, lines longer than the line buffer, NUL
// bytes, bytes above 127, a missing final line end. Each case must give its
// documented result, and never a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asmtest.h"

namespace {

using asmtest::Workspace;

struct InputCase {
    const char* what;
    std::string source;   // the whole source file, org included
    std::string console;  // after the banner
    std::string bytes;    // object file (hex) when pass 2 ran
    std::string labels;   // labels file
};

const std::string kClean = "Pass 1\nPass 2\n";
std::string p1(const std::string& reports) { return "Pass 1\n" + reports; }

// "\tnop" padded with blanks to `length` characters, without line end.
std::string paddedNop(size_t length) {
    std::string s = "\tnop";
    s.resize(length, ' ');
    return s;
}

TEST(Input, AwkwardBytes) {
    using asmtest::report;
    const std::string org = "\torg $8000\n";
    const std::vector<InputCase> cases = {
        {"CR LF line ends", "\torg $8000\r\nstart:\tnop\r\n\tlda #1\r\n\r\n", kClean, "ea a9 01",
         "start equ $8000\n"},
        {"only the CR right before the LF is dropped", org + "\tnop\r\r\n", kClean, "",
         "nop equ $8000\n"},  // nop and a CR is no mnemonic: a label
        {"1022 characters and CR LF are one line",
         org + paddedNop(1022) + "\r\n\tlda #1 x\r\n", p1(report(3, 6)), "", ""},
        {"the lines behind 1022 characters and CR LF are read whole",
         org + paddedNop(1022) + "\r\n\tlda #1\n\tnop\n", kClean, "ea a9 01 ea", ""},
        {"1022 characters and LF are one line", org + paddedNop(1022) + "\n\tlda #1 x\n",
         p1(report(3, 6)), "", ""},
        {"1023 characters and LF are two lines", org + paddedNop(1023) + "\n\tlda #1 x\n",
         p1(report(4, 6)), "", ""},
        {"the rest of a long comment line is read as a line of its own",
         org + "\tnop ;" + std::string(1100, 'a') + "\n", kClean, "ea",
         std::string(32, 'a') + " equ $8001\n"},
        {"a 3000-character name arrives in three pieces",
         org + std::string(3000, 'x') + "\n\tnop\n",
         p1(report(3, 20) + report(4, 20)), "", std::string(32, 'x') + " equ $8000\n"},
        {"a NUL byte ends the useful text", org + std::string("\tnop\0junk\n", 10) + "\tnop\n", kClean,
         "ea ea", ""},
        {"a NUL byte inside a string", org + std::string("\tdc.b \"a\0b\"\n", 12),
         p1(report(2, 25)), "", ""},
        {"a line holding a NUL byte only", org + std::string("\0\n\tnop\n", 6), kClean, "ea", ""},
        {"bytes above 127 inside a string are data", org + "\tdc.b \"\xff\xfe\x80\"\n", kClean,
         "ff fe 80", ""},
        {"bytes above 127 in a comment", org + "\tnop ; \xc3\xa9\xff\n", kClean, "ea", ""},
        {"a byte above 127 after an instruction", org + "\tlda #1 \xff\n", p1(report(2, 6)), "", ""},
        {"a byte above 127 right after a mnemonic", org + "\tnop\xa0\n", p1(report(2, 9)), "", ""},
        {"a byte above 127 is not white space", org + "\xa0nop\n", p1(report(2, 10)), "", ""},
        {"a byte above 127 inside a label", org + "lbl\xc3\xa9: nop\n", p1(report(2, 9)), "", ""},
        {"a byte above 127 in an operand", org + "\tlda \xb1\n", p1(report(2, 1)), "", ""},
        {"no final line end", org + "\tnop", kClean, "ea", ""},
        {"no final line end after an error", org + "\tlda #1 x", p1(report(2, 6)), "", ""},
        {"a label on the unterminated last line", org + "\tnop\nend:", kClean, "ea", "end equ $8001\n"},
        {"form feed and vertical tab are white space", org + "\f\v\tnop\t;\n", kClean, "ea", ""},
        {"but they do not end a mnemonic", org + "\tnop\v\n", kClean, "", "nop equ $8000\n"},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace ws;
        ws.put("m.asm", c.source);
        testutil::RunResult r = ws.quelm({"m.asm", "object", "labels", "list"});
        EXPECT_EQ(r.out, asmtest::kBanner + c.console);
        EXPECT_EQ(r.exitCode, c.console == kClean ? 0 : 1);
        if (c.console == kClean) {
            EXPECT_EQ(testutil::hex(ws.read("m.obj")), testutil::hex(asmtest::bytes(c.bytes)));
        }
        EXPECT_EQ(ws.read("m.lab"), c.labels);
    }
}

TEST(Input, CarriageReturnsDoNotReachTheListing) {
    Workspace ws;
    ws.put("m.asm", "\torg $8000\r\n\tnop\r\n");
    ASSERT_EQ(ws.quelm({"m.asm", "list"}).exitCode, 0);
    EXPECT_EQ(ws.read("m.lis"), std::string(16, ' ') + "\torg $8000\n008000 ea       \tnop\n");
}

// Long sources are read in blocks: lines of every length, CR LF pairs, lines
// of exactly 1023 characters and longer ones that go on as a comment line,
// and empty lines (the first line of the file among them) must come out the
// same wherever a block ends among them. Every line but the empty ones
// places one known byte; the CR LF source must list exactly as the LF one.
TEST(Input, LinesAcrossReadBlocks) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        unsigned state = seed * 7919u;
        auto next = [&state](unsigned n) { state = state * 1103515245u + 12345u; return (state >> 8) % n; };
        std::vector<std::string> lines;
        std::string expected;
        lines.push_back("");
        lines.push_back("\torg $8000");
        size_t size = 0;
        for (int i = 0; size < 300000; ++i) {
            int value = i & 0xFF;
            std::string line = "\tdc.b " + std::to_string(value) + " ;";
            unsigned kind = next(40);
            if (kind == 0) {
                line.resize(1023, 'c');  // exactly one line of the longest kind
            } else if (kind == 1) {
                line.resize(1023, 'c');  // and the rest a comment line of its own
                line += ";" + std::string(next(300), 'd');
            } else {
                line += std::string(next(kind < 20 ? 30 : 400), 'c');
            }
            if (next(8) == 0) lines.push_back("");
            lines.push_back(line);
            expected += static_cast<char>(value);
            size += line.size() + 1;
        }
        std::string withLineFeeds, withPairs;
        for (const std::string& line : lines) {
            withLineFeeds += line + "\n";
            withPairs += line + "\r\n";
        }
        Workspace ws;
        ws.put("lf.asm", withLineFeeds);
        ws.put("crlf.asm", withPairs);
        for (const char* name : {"lf", "crlf"}) {
            SCOPED_TRACE(name);
            testutil::RunResult r = ws.quelm({std::string(name) + ".asm", "object", "list"});
            EXPECT_EQ(r.out, asmtest::cleanRun());
            EXPECT_EQ(r.exitCode, 0);
            std::string image = ws.read(std::string(name) + ".obj");
            EXPECT_EQ(image, expected) << asmtest::firstDifference(expected, image);
        }
        // A 1023-character line is listed without its line end in the LF
        // source, the LF standing as an empty line of its own behind it; the
        // CR LF source drops the CR and ends the line.
        std::string lfListing = ws.read("lf.lis"), crlfListing = ws.read("crlf.lis");
        std::string emptyAfterLongLine = "c" + std::string(16, ' ') + "\n";
        for (size_t at = lfListing.find(emptyAfterLongLine); at != std::string::npos;
             at = lfListing.find(emptyAfterLongLine, at + 1))
            lfListing.erase(at + 1, 16);
        EXPECT_EQ(crlfListing, lfListing);
    }
}

// Lines of one or a few bytes, many of them in a row (every byte of some
// stretches a line end), between the lines that place bytes: every line is
// counted, wherever the runs of short lines fall against the blocks and the
// batches the lines are read in. The error on the last line says where it
// was counted.
TEST(Input, RunsOfShortLines) {
    unsigned state = 4243u;
    auto next = [&state](unsigned n) { state = state * 1103515245u + 12345u; return (state >> 8) % n; };
    std::vector<std::string> lines = {"\torg $8000"};
    std::string expected;
    for (int i = 0; lines.size() < 60000; ++i) {
        unsigned run = next(4) == 0 ? next(200) : next(12);
        for (unsigned k = 0; k < run; ++k) lines.push_back(next(3) == 0 ? ";" : next(2) ? "" : " ");
        lines.push_back("\tdc.b " + std::to_string(i & 0xFF));
        expected += static_cast<char>(i & 0xFF);
    }
    lines.push_back("\tlda #1 x");
    for (const char* end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        std::string source;
        for (const std::string& line : lines) source += line + end;
        Workspace ws;
        ws.put("m.asm", source);
        testutil::RunResult r = ws.quelm({"m.asm", "object"});
        EXPECT_EQ(r.out, asmtest::kBanner + p1(asmtest::report(static_cast<long>(lines.size()), 6)));
        // The same lines without the faulty one place every byte.
        ws.put("m.asm", source.substr(0, source.size() - lines.back().size() - std::string(end).size()));
        r = ws.quelm({"m.asm", "object"});
        EXPECT_EQ(r.out, asmtest::cleanRun());
        std::string image = ws.read("m.obj");
        EXPECT_EQ(image, expected) << asmtest::firstDifference(expected, image);
    }
}

TEST(Input, EmptySourceFile) {
    Workspace ws;
    ws.put("m.asm", "");
    testutil::RunResult r = ws.quelm({"m.asm", "labels"});
    EXPECT_EQ(r.out, asmtest::cleanRun());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ws.read("m.smc"), std::string(512, '\0'));
    EXPECT_TRUE(ws.exists("m.lab"));
}

// Random-looking bytes never crash the assembler or make it hang; every
// console line it prints is one of its own kinds of line.
TEST(Input, GarbageNeverCrashes) {
    unsigned state = 12345;
    auto next = [&state]() { state = state * 1103515245u + 12345u; return (state >> 16) & 0xFF; };
    const std::string alphabet = "\torg $8000\n\t;:.,#()[]\"\\$%-+*/&|_ aZ9xysbwl\r\n\x80\xff";
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::string source = round % 2 ? "\torg $8000\n" : "";
        size_t length = 200 + next() * 16;
        for (size_t i = 0; i < length; ++i)
            source += round % 3 == 0 ? static_cast<char>(next()) : alphabet[next() % alphabet.size()];
        Workspace ws;
        ws.put("m.asm", source);
        testutil::RunResult r = ws.quelm({"m.asm", "list", "labels"});
        EXPECT_LT(r.exitCode, 2) << "crashed or failed oddly";
        ASSERT_EQ(r.out.compare(0, asmtest::kBanner.size(), asmtest::kBanner), 0);
        size_t pos = asmtest::kBanner.size();
        while (pos < r.out.size()) {
            size_t end = r.out.find('\n', pos);
            ASSERT_NE(end, std::string::npos);
            std::string line = r.out.substr(pos, end - pos);
            bool known = line == "Pass 1" || line == "Pass 2" || line == "Assembly aborted" ||
                         line == "Too many errors, assembly aborted" ||
                         (line.compare(0, 6, "[line ") == 0 && line.find("] Error: ") != std::string::npos);
            EXPECT_TRUE(known) << line;
            pos = end + 1;
        }
    }
}

}  // namespace
