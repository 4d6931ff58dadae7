// quelm evaluates the source lines on one or two threads ahead of the pass.
// Its outputs must be those of the same program evaluating every line in
// its place (quelm_sequential, built from the same sources with no thread):
// standard output, exit status and every file it writes, byte for byte, on
// programs large enough for many batches of lines, with includes (nested,
// in a row, empty, without a final line feed) at many places of a file, an
// equ name used on the line behind its definition, long and CR LF lines,
// runs of empty lines, and faults, up to both kinds of abort.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "asmtest.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

using Files = asmtest::FileSet;

// A small generator of repeatable choices.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    unsigned below(unsigned n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<unsigned>(state % n);
    }
    bool chance(unsigned inThousand) { return below(1000) < inThousand; }
};

std::string hex(unsigned value, int digits) {
    static const char* const digitsOf = "0123456789abcdef";
    std::string s;
    for (int i = digits - 1; i >= 0; --i) s += digitsOf[(value >> (4 * i)) & 15];
    return "$" + s;
}

// One ordinary line: an instruction of any form, data, a label (unless
// `labels` is null), a comment. Labels are l0, l1, ...; e0 ... are equ names.
std::string ordinaryLine(Random& r, unsigned* labels, unsigned equs) {
    const unsigned d = r.below(256), w = r.below(65536);
    const std::string name = labels && *labels ? "l" + std::to_string(r.below(*labels)) : "$1234";
    unsigned kind = r.below(24);
    if (!labels && kind >= 17 && kind <= 19) kind = 0;
    switch (kind) {
    case 0: return "\tlda #" + hex(d, 2);
    case 1: return "\tlda.w #" + hex(w, 4) + "\t; load";
    case 2: return "\tsta.b " + hex(d, 2) + ",x";
    case 3: return "\tsta.l " + name;
    case 4: return "\tlda.l " + hex(0x7e0000 + w, 6) + ",x";
    case 5: return "\tlda (" + hex(d, 2) + "),y";
    case 6: return "\tlda [" + hex(d, 2) + "],y";
    case 7: return "\tlda (" + hex(d, 2) + ",x)";
    case 8: return "\tlda " + std::to_string(r.below(16)) + ",s";
    case 9: return "\tlda (" + std::to_string(r.below(16)) + ",s),y";
    case 10: return "\tjmp.w (" + hex(w, 4) + ")";
    case 11: return "\tjmp (" + name + "&$ffff),x";
    case 12: return "\tmvn.w #$7e7f";
    case 13: return "\tpei (" + hex(d, 2) + ")";
    case 14: return "\tdc.b \"text, with ; and \\\" in it\"," + hex(d, 2) + "," + std::to_string(d);
    case 15: return "\tdc.w " + name + "&$ffff," + hex(w, 4) + ", " + name + "/256&$ffff";
    case 16: return "\tdc.l " + name + "-1,$7e0000";
    case 17: return "l" + std::to_string((*labels)++) + ":";
    case 18: return "l" + std::to_string((*labels)++) + "\tinx\t\t; counted";
    case 19: return "public l" + std::to_string((*labels)++) + ":\tnop";
    case 20: return "; a comment line that mentions include \"x.inc\" and incbin";
    case 21: return "";
    case 22: return equs ? "\tlda.w #e" + std::to_string(r.below(equs)) + "&$ffff" : "\tnop";
    default: return "\tclc\n\tadc.w #" + std::to_string(w) + "\n\txba";
    }
}

// The text with CR LF line ends.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct Program {
    Files files;

    // `lines` lines of main.asm (after the org) and its included files;
    // `includeEvery` about that many lines between include lines.
    static Program make(uint64_t seed, unsigned lines, unsigned includeEvery) {
        Program p;
        Random r(seed);
        unsigned labels = 0, equs = 0;
        std::string main = "\torg $008000\n";
        for (unsigned i = 0; i < lines; ++i) {
            if (r.chance(1000 / includeEvery)) {
                // An include of one of the files below, sometimes several
                // in a row, sometimes labelled.
                unsigned row = 1 + (r.chance(200) ? r.below(3) : 0);
                for (unsigned k = 0; k < row; ++k) {
                    static const char* const names[] = {"big.inc", "empty.inc", "one.inc", "outer.inc",
                                                        "dos.inc"};
                    std::string line = std::string(r.chance(100) ? "l" + std::to_string(labels++) : "") +
                                       "\tinclude \"" + names[r.below(5)] + "\"";
                    main += line + "\n";
                }
                continue;
            }
            if (r.chance(4)) {
                // An equ name and its first use on the very next line.
                main += "e" + std::to_string(equs) + "\tequ $" + std::to_string(1000 + equs) + "+l0\n";
                main += "\tlda.w #e" + std::to_string(equs) + "&$ffff\n";
                ++equs;
                continue;
            }
            if (r.chance(2)) {
                main += std::string(700 + r.below(1200), '\n');  // a run of empty lines
                continue;
            }
            if (r.chance(2)) {
                // A line longer than the line buffer: its rest is a line of
                // its own, a comment here.
                main += "\tnop\t" + std::string(1000 + r.below(100), ';') + "\n";
                continue;
            }
            if (r.chance(3)) {
                main += "\tincbin \"data.bin\"\n";
                continue;
            }
            main += ordinaryLine(r, &labels, equs) + "\n";
        }
        main += "\tinclude \"one.inc\"";  // the last line, without a line feed
        p.files["main.asm"] = main;

        std::string big;
        for (unsigned i = 0; i < 3000; ++i) big += ordinaryLine(r, nullptr, 0) + "\n";
        p.files["big.inc"] = big;
        p.files["empty.inc"] = "";
        p.files["one.inc"] = "\tnop";
        p.files["outer.inc"] = "\tinx\n\tinclude \"inner.inc\"\n\tdex\n";
        p.files["inner.inc"] = "\tiny\n\tinclude \"one.inc\"\n\tdey\n";
        std::string dos;
        for (unsigned i = 0; i < 700; ++i) dos += "\tlda.b #" + std::to_string(i % 256) + "\n";
        dos += "\tnop ;" + std::string(1016, 'd') + "\n";  // CR LF right at the cut of a long line
        p.files["dos.inc"] = crlf(dos);
        p.files["data.bin"] = std::string("\x01\x02\x03\x04\x05", 5);
        return p;
    }

    // Replaces `count` lines of main.asm (after the org) with faulty ones.
    void spoil(uint64_t seed, unsigned count) {
        Random r(seed);
        static const char* const faults[] = {
            "\tlda #",        "\tldq $12",   "\tlda undefinedName", "\tlda $12,q", "\tdc.b \"open",
            "\tlda $12 junk", "9bad:\tnop", "\tdc.b 300",          "\tbra $ffff", "\tlda.q $12",
        };
        std::string& main = files["main.asm"];
        std::vector<size_t> starts;
        for (size_t i = 0; i < main.size(); ++i)
            if (main[i] == '\n' && i + 1 < main.size() && main[i + 1] == '\t') starts.push_back(i + 1);
        for (unsigned k = 0; k < count; ++k) {
            size_t at = starts[r.below(static_cast<unsigned>(starts.size()))];
            size_t end = main.find('\n', at);
            main.replace(at, end - at, faults[r.below(10)]);
            // The later starts have moved: find them again.
            starts.clear();
            for (size_t i = 0; i < main.size(); ++i)
                if (main[i] == '\n' && i + 1 < main.size() && main[i + 1] == '\t') starts.push_back(i + 1);
        }
    }
};

struct Outcome {
    testutil::RunResult run;
    Files files;
};

// Runs `program` in a fresh folder holding the program's files.
Outcome runIn(const std::string& program, const Program& p, const std::vector<std::string>& args,
              const testutil::RunLimits& limits = testutil::RunLimits()) {
    testutil::TempDir dir;
    for (const auto& file : p.files) testutil::writeFile(dir.file(file.first), file.second);
    Outcome o;
    o.run = testutil::run(program, args, dir.path(), "", limits);
    o.files = asmtest::snapshot(dir.path());
    return o;
}

const std::vector<std::string> kVariants = {QUELM_ONE_EVALUATOR_PATH, QUELM_TWO_EVALUATORS_PATH,
                                            testutil::quelmPath()};

// Every variant gives what the sequential build gives; returns that.
Outcome expectSameAsSequential(const Program& p, const std::vector<std::string>& args) {
    Outcome expected = runIn(QUELM_SEQUENTIAL_PATH, p, args);
    for (const std::string& variant : kVariants) {
        Outcome got = runIn(variant, p, args);
        const std::string what = fs::path(variant).filename().string() + ": ";
        EXPECT_EQ(got.run.out, expected.run.out) << what << "standard output differs";
        EXPECT_EQ(got.run.exitCode, expected.run.exitCode) << what << "exit status differs";
        asmtest::expectSameFiles(expected.files, got.files, what);
    }
    return expected;
}

const std::vector<std::string> kEveryOutput = {"main.asm", "object", "list", "labels", "sym", "deps"};

TEST(ReadAhead, CleanProgramsGiveTheSameOutputs) {
    // Includes about every 3000 lines (often behind the batches already
    // copied), every 300, and every 30.
    const unsigned every[] = {3000, 300, 30};
    const unsigned lines[] = {40000, 40000, 12000};
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Program p = Program::make(seed, lines[seed - 1], every[seed - 1]);
        Outcome o = expectSameAsSequential(p, kEveryOutput);
        // Both passes ran to their end and placed the whole program.
        EXPECT_NE(o.run.out.find("Pass 2\n"), std::string::npos) << o.run.out;
        EXPECT_EQ(o.run.out.find("aborted"), std::string::npos) << o.run.out;
        EXPECT_GT(o.files["main.obj"].size(), 100000u);
        EXPECT_GT(o.files["main.lis"].size(), o.files["main.asm"].size());
        expectSameAsSequential(p, {"main.asm", "sfc"});
    }
}

TEST(ReadAhead, FaultsAndAbortsGiveTheSameOutputs) {
    struct Case {
        const char* what;
        unsigned faults;
        const char* replaceFrom;  // a piece of main.asm to change, or null
        const char* replaceBy;
    };
    const Case cases[] = {
        {"faults in both passes", 12, nullptr, nullptr},
        {"too many errors", 40, nullptr, nullptr},
        {"an include file that is missing", 0, "\tinclude \"big.inc\"", "\tinclude \"missing.inc\""},
        {"a second org", 0, "\tinclude \"empty.inc\"", "\torg $018000"},
        {"an include nested too deeply", 0, "\tinclude \"one.inc\"", "\tinclude \"self.inc\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Program p = Program::make(7, 30000, 500);
        if (c.faults) p.spoil(11, c.faults);
        if (c.replaceFrom) {
            std::string& main = p.files["main.asm"];
            size_t at = main.find(c.replaceFrom, main.size() / 2);
            ASSERT_NE(at, std::string::npos);
            main.replace(at, std::string(c.replaceFrom).size(), c.replaceBy);
        }
        p.files["self.inc"] = "\tnop\n\tinclude \"self.inc\"\n";
        Outcome o = expectSameAsSequential(p, kEveryOutput);
        EXPECT_NE(o.run.exitCode, 0);
        EXPECT_NE(o.run.out.find("Error:"), std::string::npos) << o.run.out;
    }
}

// With its address space limited, quelm starts no further thread (their
// stacks would take room the assembly may need): at every limit from too
// small to run at all to enough for several threads, it gives what the
// build without threads gives wherever that one runs to the end.
TEST(ReadAhead, WithLimitedMemoryTheSameOutputs) {
    Program p = Program::make(5, 5000, 400);
    Outcome full = runIn(QUELM_SEQUENTIAL_PATH, p, kEveryOutput);
    ASSERT_EQ(full.run.exitCode, 0) << full.run.out;
    int compared = 0;
    for (long kb = 4096; kb <= 32768; kb += 256) {
        testutil::RunLimits limits;
        limits.addressSpace = kb * 1024;
        Outcome expected = runIn(QUELM_SEQUENTIAL_PATH, p, kEveryOutput, limits);
        if (expected.run.exitCode != 0) continue;  // too small for the program itself
        ++compared;
        Outcome got = runIn(testutil::quelmPath(), p, kEveryOutput, limits);
        ASSERT_EQ(got.run.exitCode, 0) << kb << " KB: " << got.run.out << got.run.err;
        EXPECT_EQ(got.run.out, expected.run.out) << kb << " KB";
        EXPECT_EQ(got.files, expected.files) << kb << " KB";
    }
    // Sanitizer builds need far more address space than any of these.
    if (compared == 0) GTEST_SKIP() << "the program does not run in 32 MB of address space";
}

}  // namespace
