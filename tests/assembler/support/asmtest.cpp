/*
 * Builds the console text a run of quelm must print, runs the assembler in a scratch folder and
 * compares the files and bytes it leaves. The texts are layered: message words a code, report puts
 * the place in front, reportStop adds the abort line, and failedPass1 and failedPass2 set the
 * banner and headings before finished reports. A test fills its Workspace with put, calls quelm,
 * then reads the results. The peer functions assemble a second spelling of a program with other
 * assemblers, so that their bytes can be held against quelm's.
 */
#include "asmtest.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace asmtest {

// Accepts 0 to 33 and 35 to 47; code 34, which stands for success, and numbers outside these
// ranges throw. The position in each table is the code, so a text inserted in the middle would
// shift those behind it. The references stay valid, as the strings are static.
const std::string& message(int code) {
    // Indexed by error code; made on first use, so that tables of cases
    // built while the tests start may call it.
    static const std::string kMessages[34] = {
        "bad size specifier",
        "bad operand",
        "operand overflow",
        "bad index",
        "addressing mode not supported",
        "bad op code",
        "expected comment or newline",
        "incorrect addressing mode",
        "out of range relative offset",
        "garbled line",
        "illegal label",
        "size specifier not required",
        "incorrect size specifier",
        "unrecognisable line",
        "org cannot be negative",
        "illegal value for org",
        "org already defined",
        "attempt to define label before org has been set",
        "attempt to define code before org has been set",
        "cannot label org statement",
        "duplicate symbol",
        "too many symbols",
        "no such symbol",
        "bad constant data",
        "constant data out of range",
        "string not terminated",
        "attempt to pad backwards",
        "illegal pad",
        "no label for equ",
        "bad expression",
        "bad string",
        "file not found",
        "include files nested too deeply",
        "gone over bank boundary",
    };
    // The codes behind success (34), from 35 on.
    static const std::string later[] = {
        "file too large for the image",      // 35
        "cannot label a directive",          // 36
        "condition has no value when read",  // 37
        ".if without .endif",                // 38
        ".else without .if",                 // 39
        ".elseif without .if",               // 40
        ".endif without .if",                // 41
        ".else or .elseif after .else",      // 42
        "conditionals nested too deeply",    // 43
        "error",                             // 44: the .error line's text in a run
        "assertion failed",                  // 45
        "local label before any label",      // 46
        "too many local labels",             // 47
    };
    // The bound follows the table: 13 texts cover 35 to 47, and 47 reads later[12]. A text added
    // at the end needs no change here.
    if (code >= 35 && code < 35 + static_cast<int>(std::size(later))) return later[code - 35];
    if (code < 0 || code > 33) throw std::out_of_range("no such error code");
    return kMessages[code];
}

// Decides whether reportStop adds the abort line, so a code that is missing here makes the
// expected text one line too short.
bool isSerious(int code) {
    switch (code) {
    case 14: case 15: case 16: case 17: case 18: case 19: case 21: case 31: case 32: case 35: case 43: case 47:
        return true;
    default:
        return false;
    }
}

std::string report(long line, int code, const std::string& file) {
    std::string place = file.empty() ? "[" : "[" + file + " ";
    return place + "line " + std::to_string(line) + "] Error: " + message(code) + "\n";
}

std::string reportStop(long line, int code, const std::string& file) {
    // The stop at the 21st ordinary error has another wording, which the tests append themselves.
    return report(line, code, file) + (isSerious(code) ? "Assembly aborted\n" : "");
}

std::string cleanRun() { return kBanner + "Pass 1\nPass 2\n"; }
std::string failedPass1(const std::string& reports) { return kBanner + "Pass 1\n" + reports; }
std::string failedPass2(const std::string& reports) { return kBanner + "Pass 1\nPass 2\n" + reports; }

void Workspace::put(const std::string& name, const std::string& bytes) {
    // Only '/' separates folders here: "sub/l2.inc" makes sub first, while a backslash would stay
    // part of the file name.
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) testutil::makeDirs(dir_.file(name.substr(0, slash)));
    testutil::writeFile(dir_.file(name), bytes);
}

void Workspace::mkdir(const std::string& name) { testutil::makeDirs(dir_.file(name)); }

FileSet snapshot(const std::string& top) {
    namespace fs = std::filesystem;
    FileSet files;
    std::error_code ec;
    // A folder that cannot be opened gives an empty set, and an error on the way ends the walk
    // with the files found so far.
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Kept apart from ec, so that one entry whose status cannot be read is skipped without
        // ending the walk. symlink_status looks at the link itself, so a link to a regular file is
        // not taken.
        std::error_code statusError;
        if (fs::is_regular_file(it->symlink_status(statusError)))
            files[fs::relative(it->path(), top).generic_string()] = testutil::readFile(it->path().string());
    }
    return files;
}

void expectSameFiles(const FileSet& expected, const FileSet& got, const std::string& what) {
    for (const auto& file : expected) {
        auto it = got.find(file.first);
        if (it == got.end()) ADD_FAILURE() << what << file.first << " is missing";
        else if (it->second != file.second)
            ADD_FAILURE() << what << file.first << ": " << firstDifference(file.second, it->second);
    }
    // The loop above cannot see files that exist only in got, so they need a pass of their own.
    for (const auto& file : got)
        if (!expected.count(file.first)) ADD_FAILURE() << what << file.first << " was not expected";
}

namespace {

// Puts the folder back from `now` to `then`: what was made goes, what was
// changed or removed is written again.
void restore(const std::string& top, const FileSet& then, const FileSet& now) {
    std::error_code ec;
    for (const auto& file : now)
        if (!then.count(file.first)) std::filesystem::remove(top + "/" + file.first, ec);
    for (const auto& file : then) {
        auto it = now.find(file.first);
        // Files with unchanged bytes are not written again.
        if (it == now.end() || it->second != file.second) testutil::writeFile(top + "/" + file.first, file.second);
    }
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

}  // namespace

testutil::RunResult Workspace::quelmOnce(const std::vector<std::string>& args,
                                         const std::string& subFolder) const {
    std::string cwd = subFolder.empty() ? dir_.path() : dir_.file(subFolder);
    return testutil::run(testutil::quelmPath(), args, cwd);
}

testutil::RunResult Workspace::quelm(const std::vector<std::string>& args,
                                     const std::string& subFolder) const {
    // Without a source name there is nothing for "explain" to follow.
    if (args.empty()) return quelmOnce(args, subFolder);
    // Covers the whole workspace, even when the run starts in a subfolder, since a run may write
    // elsewhere in it.
    FileSet before = snapshot(dir_.path());
    testutil::RunResult plain = quelmOnce(args, subFolder);
    FileSet afterPlain = snapshot(dir_.path());
    // Without this, an m.obj from the first run would still be there after the second and hide
    // that the second wrote none.
    restore(dir_.path(), before, afterPlain);
    std::vector<std::string> explained = args;
    explained.push_back("explain");
    testutil::RunResult withExplain = quelmOnce(explained, subFolder);
    FileSet afterExplain = snapshot(dir_.path());

    std::string what = "quelm " + joined(args) + " and again with explain: ";
    EXPECT_EQ(withExplain.out, plain.out) << what << "standard output differs";
    EXPECT_EQ(withExplain.exitCode, plain.exitCode) << what << "exit status differs";
    // The folder now holds what the second run left. Callers that read m.lab or m.obj afterwards
    // rely on this comparison for those files to match the run returned below.
    expectSameFiles(afterPlain, afterExplain, what);
    return plain;
}

// Digits are paired across blanks, so "a 9" is the same byte as "a9". The text may hold just
// hexadecimal digits and blanks, because strtoul reports nothing about other characters; an odd
// count of digits throws.
std::string bytes(const std::string& hexText) {
    std::string out;
    std::string digits;
    for (char c : hexText) {
        if (c == ' ') continue;
        digits += c;
        if (digits.size() == 2) {
            out += static_cast<char>(std::strtoul(digits.c_str(), nullptr, 16));
            digits.clear();
        }
    }
    if (!digits.empty()) throw std::invalid_argument("odd number of hex digits: " + hexText);
    return out;
}

std::string pattern(size_t size, unsigned seed) {
    std::string out(size, '\0');
    // The i / 256 term starts each block one higher: with seed 0, offset 255 holds 255 and offset
    // 256 holds 1. Blocks therefore differ from one another up to 65536 bytes. The seed shifts the
    // values by seven per step, so seed 5 begins with 35.
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i + seed * 7 + i / 256) & 0xFF);
    return out;
}

std::string firstDifference(const std::string& expected, const std::string& got) {
    size_t i = 0;
    while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
    if (i == expected.size() && i == got.size()) return "identical";
    // Shows up to four bytes before the difference and eight from it on: a difference at 512
    // prints offsets 508 to 519. When one string is the beginning of the other, i is the shorter
    // length, so substr stays in range for both.
    size_t from = i >= 4 ? i - 4 : 0;
    std::ostringstream s;
    s << "sizes " << expected.size() << " and " << got.size() << ", first difference at offset "
      << i << " (0x" << std::hex << i << std::dec << "): expected ["
      << testutil::hex(expected.substr(from, 12)) << "] got [" << testutil::hex(got.substr(from, 12))
      << "] from offset " << from;
    return s.str();
}

std::vector<std::pair<std::string, std::string>> labelLines(const std::string& labFile) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(labFile);
    std::string line;
    while (std::getline(in, line)) {
        size_t sep = line.find(" equ $");
        // A line of another form is kept whole with "?" as its value, so it shows up in a
        // comparison instead of vanishing. The 6 below is the length of " equ $".
        if (sep == std::string::npos) out.emplace_back(line, "?");
        else out.emplace_back(line.substr(0, sep), line.substr(sep + 6));
    }
    return out;
}

long long labelValue(const std::string& labFile, const std::string& name) {
    for (const auto& entry : labelLines(labFile))
        if (entry.first == name) return std::strtoll(entry.second.c_str(), nullptr, 16);
    return -1;
}

PeerBytes ca65Bytes(Workspace& ws, const std::string& program) {
    // A missing program comes back as an error text, which expectPeersGive turns into a test
    // failure, not a skipped test.
    if (!testutil::haveProgram("ca65") || !testutil::haveProgram("ld65")) return {"", "cc65 is needed for this test"};
    ws.put("peer.ca65.s", program);
    // With fill = no the output ends at the last byte used instead of being padded to $8000 bytes,
    // so it can be compared directly.
    ws.put("peer.ca65.cfg", "MEMORY { ROM: start = $808000, size = $8000, fill = no; }\n"
                            "SEGMENTS { CODE: load = ROM, type = ro; }\n");
    testutil::RunResult a = testutil::run("ca65", {"-o", "peer.ca65.o", "peer.ca65.s"}, ws.root());
    if (a.exitCode != 0) return {"", "ca65: " + a.err + program};
    testutil::RunResult l =
        testutil::run("ld65", {"-C", "peer.ca65.cfg", "-o", "peer.ca65.bin", "peer.ca65.o"}, ws.root());
    if (l.exitCode != 0) return {"", "ld65: " + l.err};
    return {ws.read("peer.ca65.bin"), ""};
}

PeerBytes tass64Bytes(Workspace& ws, const std::string& program) {
    if (!testutil::haveProgram("64tass")) return {"", "64tass is needed for this test"};
    ws.put("peer.64tass.s", program);
    testutil::RunResult t =
        testutil::run("64tass", {"--m65816", "-C", "-q", "-b", "-o", "peer.64tass.bin", "peer.64tass.s"}, ws.root());
    if (t.exitCode != 0) return {"", "64tass: " + t.err + program};
    return {ws.read("peer.64tass.bin"), ""};
}

void expectPeersGive(Workspace& ws, Peers peers, const std::string& expected, const std::string& ca65Program,
                     const std::string& tass64Program) {
    // With quelmOnly neither branch runs and nothing is checked.
    if (peers == withCa65 || peers == withBoth) {
        PeerBytes a = ca65Bytes(ws, ca65Program);
        EXPECT_EQ(a.error, "");
        EXPECT_EQ(testutil::hex(a.bytes), testutil::hex(expected)) << "ca65";
    }
    if (peers == with64tass || peers == withBoth) {
        PeerBytes t = tass64Bytes(ws, tass64Program);
        EXPECT_EQ(t.error, "");
        EXPECT_EQ(testutil::hex(t.bytes), testutil::hex(expected)) << "64tass";
    }
}

}  // namespace asmtest
