// The debug file of "dbg": the same lines, addresses and symbols as the
// debug file of ca65 and ld65 for the same program; every address and byte
// it names for a line is the one the listing shows and the image holds, read
// as a debugger reads it; and the option's files and messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "asmtest.h"
#include "debuginfo.h"

namespace {

using asmtest::Workspace;
using debuginfo::DebugInfo;
using debuginfo::Range;
using debuginfo::SourcePlace;
namespace fs = std::filesystem;

std::string joinProblems(const DebugInfo& info) {
    std::string text;
    for (const std::string& p : info.problems()) text += p + "\n";
    return text;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string normal(const std::string& path) { return fs::path(path).lexically_normal().generic_string(); }

// --- the same program for ca65 and ld65 ----------------------------------

// One line of a program, as quelm and as ca65 write it. Both sources get
// the lines in the same order, so that a line has one number in both.
// `sameBytes` false: a line whose bytes the two place differently by design
// (quelm's pad to the next bank, where ld65 starts a new segment).
struct Row {
    std::string quelm;
    std::string ca65;
    bool sameBytes = true;
};

struct PeerSource {
    std::string quelmName;
    std::string ca65Name;
    std::vector<Row> rows;
};

struct PeerProgram {
    std::string name;
    std::vector<PeerSource> sources;  // the first is the main source
    std::string config;               // ld65's memory layout
};

// What ca65 needs before the program: the processor and the register widths
// that quelm's size specifiers give; comments on quelm's side.
const std::vector<Row> kPeerHead = {
    {"; quelm: 65816", "\t.p816"},
    {"; sizes from the specifiers", "\t.smart -"},
    {";", "\t.a8"},
    {";", "\t.i16"},
};

std::vector<Row> withHead(std::vector<Row> rows) {
    rows.insert(rows.begin(), kPeerHead.begin(), kPeerHead.end());
    return rows;
}

const char kOneBank[] =
    "MEMORY { B80: start = $808000, size = $8000, fill = yes; }\n"
    "SEGMENTS { BANK80: load = B80, type = ro; }\n";
const char kTwoBanks[] =
    "MEMORY { B80: start = $808000, size = $8000, fill = yes; B81: start = $818000, size = $8000, fill = yes; }\n"
    "SEGMENTS { BANK80: load = B80, type = ro; BANK81: load = B81, type = ro; }\n";

const std::vector<PeerProgram> kPeerPrograms = {
    {"OneBank",
     {{"prog.asm",
       "prog.s",
       withHead({
           {"five equ 5", "five = 5"},
           {"ten equ five*2", "ten = five*2"},
           {"\torg $808000", "\t.segment \"BANK80\""},
           {"start:", "start:"},
           {"\tlda.b #$12", "\tlda #$12"},
           {"\tldx.w #$1234", "\tldx #$1234"},
           {"\tsta $2100", "\tsta a:$2100"},
           {"\tlda.l $7e0010", "\tlda f:$7e0010"},
           {"\tlda.b $10,x", "\tlda z:$10,x"},
           {"loop:\tdex", "loop:\tdex"},
           {"\tbne loop", "\tbne loop"},
           {"@again:\tinx", "@again:\tinx"},
           {"\tbne @again", "\tbne @again"},
           {"\tbrl start", "\tbrl start"},
           {"\tjsr sub", "\tjsr sub"},
           {"\tmvn.w #$7e7f", "\tmvn #$7e,#$7f"},
           {"\t; a comment", "\t; a comment"},
           {"", ""},
           {"\tinclude \"data.inc\"", "\t.include \"data.s\""},
           {"sub:\trts", "sub:\trts"},
           {"@again:\tdc.b 1", "@again:\t.byte 1"},
           {"\tbra @again", "\tbra @again"},
           {"table:\tdc.w loop&$FFFF, sub&$FFFF", "table:\t.word loop & $ffff, sub & $ffff"},
           {"text:\tdc.b \"Hello\",0", "text:\t.byte \"Hello\",0"},
           {"ptrs:\tdc.l start,sub", "ptrs:\t.faraddr start, sub"},
           {"\tdc.b 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42",
            "\t.byte 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42"},
           {"\tincbin \"blob.bin\"", "\t.incbin \"blob.bin\""},
           {"\tpad $808200", "\t.res $200-(*-start)"},
           {"end:\tnop", "end:\tnop"},
       })},
      {"data.inc",
       "data.s",
       {
           {"msg:\tdc.b \"A\",\"B\",1,2,3", "msg:\t.byte \"A\",\"B\",1,2,3"},
           {"\tdc.b 7", "\t.byte 7"},
           {"inner:\tlda.b #msg&$FF", "inner:\tlda #<msg"},
           {"\tlda.b #msg/65536", "\tlda #^msg"},
       }}},
     kOneBank},
    {"TwoBanks",
     {{"two.asm",
       "two.s",
       withHead({
           {"\torg $808000", "\t.segment \"BANK80\""},
           {"start:\tjmp.l far", "start:\tjml far"},
           {"\tjsl.l far", "\tjsl far"},
           {"\tlda.b #far/65536", "\tlda #^far"},
           {"\tdc.l far", "\t.faraddr far"},
           {"\tinclude \"two.inc\"", "\t.include \"two.sinc\""},
           {"\tpad $818000", "\t.segment \"BANK81\"", false},
           {"far:\trtl", "far:\trtl"},
           {"\tdc.w far&$FFFF", "\t.word far & $ffff"},
           {"back:\tjmp.l start", "back:\tjml start"},
           {"\tdc.w 1,2,3", "\t.word 1,2,3"},
       })},
      {"two.inc",
       "two.sinc",
       {
           {"inside:\tnop", "inside:\tnop"},
           {"\tjmp inside", "\tjmp inside"},
       }}},
     kTwoBanks},
    // Macro calls: each call's line with the bytes of its whole expansion,
    // a call inside a body, a labelled one, one that places nothing, and a
    // macro of an included file called there and in the main source.
    {"Macros",
     {{"mac.asm",
       "mac.s",
       withHead({
           {"\torg $808000", "\t.segment \"BANK80\""},
           {"\t.macro inner", "\t.macro inner"},
           {"\tnop", "\tnop"},
           {"\tdex", "\tdex"},
           {"\t.endm", "\t.endmacro"},
           {"\t.macro outer v", "\t.macro outer v"},
           {"\tlda.b #\\v", "\tlda #v"},
           {"\tinner", "\tinner"},
           {"\tdc.b \\v,2", "\t.byte v,2"},
           {"\t.endm", "\t.endmacro"},
           {"\t.macro none", "\t.macro none"},
           {"\t.endm", "\t.endmacro"},
           {"start:\touter 1", "start:\touter 1"},
           {"\touter 2", "\touter 2"},
           {"\tnone", "\tnone"},
           {"\tinclude \"mac.inc\"", "\t.include \"mac.sinc\""},
           {"\tpair", "\tpair"},
           {"@here:\tinner", "@here:\tinner"},
           {"\tbra @here", "\tbra @here"},
           {"after:\touter 3", "after:\touter 3"},
       })},
      {"mac.inc",
       "mac.sinc",
       {
           {"\t.macro pair", "\t.macro pair"},
           {"\tiny", "\tiny"},
           {"\touter 4", "\touter 4"},
           {"\t.endm", "\t.endmacro"},
           {"\tpair", "\tpair"},
       }}},
     kOneBank},
};

std::string sourceText(const PeerSource& source, bool forQuelm) {
    std::string text;
    for (const Row& row : source.rows) text += (forQuelm ? row.quelm : row.ca65) + "\n";
    return text;
}

// The marks of the line records of `info` that have spans, for each place
// (by the quelm name of its file): "type/count", "0/0" for a plain line. A
// place may have records of several marks (a line of a body that is called
// in and outside of another body).
std::map<SourcePlace, std::set<std::string>> marksByQuelmName(const DebugInfo& info, const PeerProgram& program,
                                                              bool fromCa65) {
    std::map<SourcePlace, std::set<std::string>> out;
    for (const debuginfo::Record& line : info.records("line")) {
        if (!line.has("span")) continue;
        std::string file;
        for (const debuginfo::Record& f : info.records("file"))
            if (f.number("id") == line.number("file")) file = f.text("name");
        for (const PeerSource& s : program.sources)
            if (fromCa65 && file == s.ca65Name) file = s.quelmName;
        const long long type = line.has("type") ? line.number("type") : 0;
        const long long count = line.has("count") ? line.number("count") : 0;
        out[{file, line.number("line")}].insert(std::to_string(type) + "/" + std::to_string(count));
    }
    return out;
}

// The ranges of every line of `info`, keyed by the quelm name of its file.
std::map<SourcePlace, std::vector<Range>> rangesByQuelmName(const DebugInfo& info, const PeerProgram& program,
                                                           bool fromCa65) {
    std::map<SourcePlace, std::vector<Range>> out;
    for (const auto& kv : info.lineRanges()) {
        SourcePlace place = kv.first;
        for (const PeerSource& s : program.sources)
            if (fromCa65 && place.file == s.ca65Name) place.file = s.quelmName;
        out[place] = kv.second;
    }
    return out;
}

// `ranges` in the order of their addresses, those that touch joined.
std::vector<Range> joined(std::vector<Range> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const Range& x, const Range& y) { return x.address < y.address; });
    std::vector<Range> out;
    for (const Range& r : ranges) {
        if (!out.empty() && out.back().address + out.back().size == r.address &&
            out.back().romOffset + out.back().size == r.romOffset) {
            out.back().size += r.size;
            out.back().isData = out.back().isData && r.isData;
        } else {
            out.push_back(r);
        }
    }
    return out;
}

// A line of the peer programs that calls one of their macros.
bool isCall(const std::string& row) {
    for (const char* name : {"\tinner", "\touter", "\tnone", "\tpair"})
        if (row.find(name) != std::string::npos) return true;
    return false;
}

void PrintTo(const PeerProgram& program, std::ostream* os) { *os << program.name; }

class PeerDebugFile : public ::testing::TestWithParam<PeerProgram> {};

TEST_P(PeerDebugFile, SameLinesAddressesAndSymbolsAsLd65) {
    ASSERT_TRUE(testutil::haveProgram("ca65") && testutil::haveProgram("ld65")) << "cc65 is needed for this test";
    const PeerProgram& program = GetParam();
    Workspace ws;
    ws.put("blob.bin", asmtest::pattern(37));
    for (const PeerSource& s : program.sources) {
        ws.put(s.quelmName, sourceText(s, true));
        ws.put(s.ca65Name, sourceText(s, false));
    }
    ws.put("peer.cfg", program.config);
    const PeerSource& main = program.sources[0];
    testutil::RunResult q = ws.quelm({main.quelmName, "sfc", "dbg"});
    ASSERT_EQ(q.out, asmtest::cleanRun());
    testutil::RunResult a = testutil::run("ca65", {"--cpu", "65816", "-g", "-o", "peer.o", main.ca65Name}, ws.root());
    ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
    testutil::RunResult l =
        testutil::run("ld65", {"-C", "peer.cfg", "-o", "peer.bin", "--dbgfile", "peer.dbg", "peer.o"}, ws.root());
    ASSERT_EQ(l.exitCode, 0) << l.out << l.err;

    std::string stem = main.quelmName.substr(0, main.quelmName.find('.'));
    DebugInfo ours(ws.read(stem + ".dbg"));
    DebugInfo theirs(ws.read("peer.dbg"));
    ASSERT_EQ(joinProblems(ours), "");
    ASSERT_EQ(joinProblems(theirs), "") << "the reader does not take ld65's file";

    std::map<SourcePlace, std::vector<Range>> ourLines = rangesByQuelmName(ours, program, false);
    std::map<SourcePlace, std::vector<Range>> theirLines = rangesByQuelmName(theirs, program, true);
    std::map<SourcePlace, std::set<std::string>> ourMarks = marksByQuelmName(ours, program, false);
    std::map<SourcePlace, std::set<std::string>> theirMarks = marksByQuelmName(theirs, program, true);
    size_t compared = 0;
    for (const PeerSource& s : program.sources)
        for (size_t i = 0; i < s.rows.size(); ++i) {
            SourcePlace place{s.quelmName, static_cast<long long>(i + 1)};
            SCOPED_TRACE(s.quelmName + ":" + std::to_string(i + 1) + ": " + s.rows[i].quelm);
            if (!s.rows[i].sameBytes) continue;
            bool ourHas = ourLines.count(place) != 0;
            ASSERT_EQ(ourHas, theirLines.count(place) != 0);
            if (!ourHas) continue;
            // Marked alike: a macro's lines with the expansions around them.
            EXPECT_EQ(ourMarks[place], theirMarks[place]);
            // A body line's ranges, one for each expansion, in the order of
            // their addresses (ld65 lists them the other way round, and
            // cuts a data line of a body at its items: ranges that touch are
            // taken as one).
            std::vector<Range> a = joined(ourLines[place]);
            std::vector<Range> b = joined(theirLines[place]);
            ASSERT_EQ(a.size(), b.size());
            for (size_t k = 0; k < a.size(); ++k) {
                EXPECT_EQ(a[k].address, b[k].address);
                EXPECT_EQ(a[k].size, b[k].size);
                EXPECT_EQ(a[k].romOffset, b[k].romOffset);
                // ld65 gives .res and .incbin no type; quelm marks them as
                // data too, so that a debugger takes no part of them for code.
                // ld65's ranges of a data line of a body carry no type, and
                // a call's the type of data it holds; quelm's, the type of
                // the line's own bytes.
                bool untypedThere = s.rows[i].ca65.find(".res") != std::string::npos ||
                                    s.rows[i].ca65.find(".incbin") != std::string::npos ||
                                    theirMarks[place] != std::set<std::string>{"0/0"} || isCall(s.rows[i].quelm);
                if (!untypedThere) {
                    EXPECT_EQ(a[k].isData, b[k].isData);
                }
            }
            ++compared;
        }
    EXPECT_GE(compared, 8u);

    // The same symbols, values, kinds and lines of definition.
    std::vector<debuginfo::Symbol> ourSymbols = ours.symbols();
    std::vector<debuginfo::Symbol> theirSymbols = theirs.symbols();
    for (debuginfo::Symbol& s : theirSymbols)
        for (const PeerSource& source : program.sources)
            if (s.defined.file == source.ca65Name) s.defined.file = source.quelmName;
    std::sort(theirSymbols.begin(), theirSymbols.end());
    ASSERT_EQ(ourSymbols.size(), theirSymbols.size());
    for (size_t i = 0; i < ourSymbols.size(); ++i) {
        EXPECT_EQ(ourSymbols[i].name, theirSymbols[i].name);
        EXPECT_EQ(ourSymbols[i].type, theirSymbols[i].type) << ourSymbols[i].name;
        EXPECT_EQ(ourSymbols[i].value, theirSymbols[i].value) << ourSymbols[i].name;
        EXPECT_EQ(ourSymbols[i].defined.file, theirSymbols[i].defined.file) << ourSymbols[i].name;
        EXPECT_EQ(ourSymbols[i].defined.line, theirSymbols[i].defined.line) << ourSymbols[i].name;
        EXPECT_EQ(ourSymbols[i].parent, theirSymbols[i].parent) << ourSymbols[i].name;
    }
    // Both local labels, each under the label of its scope.
    EXPECT_EQ(std::count_if(ourSymbols.begin(), ourSymbols.end(),
                            [](const debuginfo::Symbol& s) { return !s.parent.empty(); }),
              program.name == "OneBank" ? 2 : program.name == "Macros" ? 1 : 0);
    // Labels carry the segment they are in, as ld65's do: a debugger
    // places a label in the ROM only with it.
    for (const debuginfo::Record& r : ours.records("sym"))
        EXPECT_EQ(r.has("seg"), r.text("type") == "lab") << r.text("name");
}

INSTANTIATE_TEST_SUITE_P(Programs, PeerDebugFile, ::testing::ValuesIn(kPeerPrograms),
                         [](const ::testing::TestParamInfo<PeerProgram>& info) { return info.param.name; });

// --- the file against the listing and the image ---------------------------

// A source line in reading order, with what the listing shows for it.
struct ListedLine {
    std::string file;     // as opened, relative to the workspace, normalised
    long long line = 0;
    std::string text;
    long long address = -1;  // the listing's address; -1: none shown
    std::string bytes;       // the bytes the listing shows, as hexadecimal
    std::string incbin;      // the file an incbin line names, as opened
    std::string label;       // the name it defines
    bool isPad = false;
    bool isData = false;
    size_t expansionEnd = 0;  // a macro call's: the index behind the last line of its expansion; else 0
};

// The parts of a line of the test programs: a label stands at its start,
// everything else behind white space.
struct LineWords {
    std::string label;
    std::string word;     // the mnemonic or pseudo-operation, in lower case
    std::string operand;  // the first double-quoted name behind it, if any
};

LineWords wordsOf(const std::string& line) {
    LineWords w;
    size_t p = 0;
    auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    if (!line.empty() && !std::isspace(static_cast<unsigned char>(line[0]))) {
        if (line.compare(0, 7, "public ") == 0) p = 7;
        size_t start = p;
        if (p < line.size() && line[p] == '@') ++p;  // a local label
        while (p < line.size() && isName(line[p])) ++p;
        w.label = line.substr(start, p - start);
        if (p < line.size() && line[p] == ':') ++p;
    }
    while (p < line.size() && std::isspace(static_cast<unsigned char>(line[p]))) ++p;
    size_t start = p;
    while (p < line.size() && !std::isspace(static_cast<unsigned char>(line[p]))) ++p;
    for (size_t i = start; i < p; ++i) w.word += static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    size_t open = line.find('"', p);
    if (open != std::string::npos) w.operand = line.substr(open + 1, line.find('"', open + 1) - open - 1);
    return w;
}

bool isDataRow(const std::string& row) {
    if (row.size() < 8 || row[6] != ' ') return false;
    for (size_t i = 0; i < row.size(); ++i)
        if (i != 6 && !std::isxdigit(static_cast<unsigned char>(row[i]))) return false;
    return true;
}

// The name an include or incbin line gives, opened as quelm opens it: as
// written, else beside the file that names it.
std::string openedName(const Workspace& ws, const std::string& name, const std::string& includingFile) {
    if (testutil::fileExists(ws.path(name))) return normal(name);
    return normal((fs::path(includingFile).parent_path() / name).generic_string());
}

// The macros of the program walked so far (the test programs' take no
// arguments): each one's body lines as the walk met them.
using WalkedMacros = std::map<std::string, std::vector<ListedLine>>;

// The lines a call of `name` lists after its own: its body's, with the
// expansions of the calls in it.
void walkExpansion(const WalkedMacros& macros, const std::string& name, std::vector<ListedLine>& out) {
    for (const ListedLine& body : macros.at(name)) {
        out.push_back(body);
        const std::string word = wordsOf(body.text).word;
        if (macros.count(word) != 0) {
            const size_t call = out.size() - 1;
            walkExpansion(macros, word, out);
            out[call].expansionEnd = out.size();
        }
    }
}

void walkSource(const Workspace& ws, const std::string& file, std::vector<ListedLine>& out, WalkedMacros& macros) {
    std::string recording;  // the macro whose body is being read
    std::vector<std::string> lines = splitLines(ws.read(file));
    for (size_t i = 0; i < lines.size(); ++i) {
        LineWords w = wordsOf(lines[i]);
        if (w.word == "include") {
            walkSource(ws, openedName(ws, w.operand, file), out, macros);
            continue;
        }
        if (w.word == ".macro") recording = wordsOf("\t" + lines[i].substr(lines[i].find(".macro") + 6)).word;
        const bool calls = recording.empty() && macros.count(w.word) != 0;
        ListedLine l;
        l.file = normal(file);
        l.line = static_cast<long long>(i + 1);
        l.text = lines[i];
        l.label = w.label;
        if (w.word == "incbin") l.incbin = openedName(ws, w.operand, file);
        l.isPad = w.word == "pad";
        l.isData = w.word == "dc.b" || w.word == "dc.w" || w.word == "dc.l";
        out.push_back(l);
        if (!recording.empty() && w.word != ".macro" && w.word != ".endm") macros[recording].push_back(l);
        if (w.word == ".endm") recording.clear();
        if (calls) {
            const size_t call = out.size() - 1;
            walkExpansion(macros, w.word, out);
            out[call].expansionEnd = out.size();
        }
    }
}

// The source lines of the program in the order the listing shows them, each
// with the listing's address and bytes.
std::vector<ListedLine> listedLines(const Workspace& ws, const std::string& mainSource, const std::string& listing) {
    std::vector<ListedLine> walked;
    WalkedMacros macros;
    walkSource(ws, mainSource, walked, macros);
    std::vector<std::string> rows = splitLines(ws.read(listing));
    size_t r = 0;
    for (ListedLine& l : walked) {
        EXPECT_LT(r, rows.size()) << "the listing ends before " << l.file << ":" << l.line;
        if (r >= rows.size()) break;
        const std::string& row = rows[r++];
        EXPECT_EQ(row.size() >= 16 ? row.substr(16) : "", l.text) << "the walk and the listing part";
        if (std::isxdigit(static_cast<unsigned char>(row[0])) && row[6] == ' ') {
            l.address = std::stoll(row.substr(0, 6), nullptr, 16);
            std::string code = row.substr(7, 8);
            l.bytes = code.substr(0, code.find(' '));
        }
        if (l.isData)
            while (r < rows.size() && isDataRow(rows[r])) {
                long long address = std::stoll(rows[r].substr(0, 6), nullptr, 16);
                if (l.address < 0) l.address = address;
                EXPECT_EQ(address, l.address) << "every row of a data line begins with its first byte's address";
                l.bytes += rows[r].substr(7);
                ++r;
            }
    }
    EXPECT_EQ(r, rows.size()) << "listing lines left over";
    // A call's bytes are its expansion's, from where the first of them stands.
    for (size_t i = walked.size(); i-- > 0;) {
        ListedLine& call = walked[i];
        if (call.expansionEnd == 0) continue;
        call.address = -1;
        for (size_t j = i + 1; j < call.expansionEnd; ++j) {
            if (walked[j].bytes.empty()) continue;
            if (call.address < 0) call.address = walked[j].address;
            call.bytes += walked[j].bytes;
            if (walked[j].expansionEnd != 0) j = walked[j].expansionEnd - 1;  // counted in the inner call's
        }
    }
    return walked;
}

std::string hexOf(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        out += "0123456789abcdef"[c >> 4];
        out += "0123456789abcdef"[c & 15];
    }
    return out;
}

// A whole program and the outputs it is checked with.
struct ListingCase {
    std::string name;
    std::map<std::string, std::string> files;  // name -> text
    std::string mainSource;
    std::vector<std::string> options;  // besides "list labels dbg"
};

const std::string kBigData = [] {
    std::string items;
    for (int i = 0; i < 100; ++i) items += (i ? "," : "") + std::to_string(i);
    return items;
}();

const std::map<std::string, std::string> kEveryKind = {
    {"game.asm",
     "count equ 3\n"
     "\torg $808000\n"
     "public reset:\n"
     "\tsep #$20\n"
     "\tlda.b #count\n"
     "\tinclude \"lib/hw.inc\"\n"
     "loop:\tlda.l table,x\n"
     "\tbne loop\n"
     "@inner:\tdex\n"
     "\tbpl @inner\n"
     "table\tdc.b " + kBigData + "\n"
     "words:\tdc.w 1,2,$ffff\n"
     "longs:\tdc.l loop,table\n"
     "\tincbin \"gfx/tiles.bin\"\n"
     "\tpad $80fffe\n"
     "edge:\tjmp.l loop\n"           // two bytes in bank $80, two in $81
     "after:\tnop\n"
     "\tincbin \"gfx/big.bin\"\n"    // runs on into bank $82
     "\tpad $838010\n"               // from bank $82 into bank $83
     "last:\trts\n"},
    {"lib/hw.inc", "; registers\nscreen equ $2100\n\tsta screen\n\tinclude \"deep.inc\"\n\tnop\n"},
    {"lib/deep.inc", "deep:\tlda.w #$1234\n"},
    {"gfx/tiles.bin", asmtest::pattern(300, 7)},
    {"gfx/big.bin", asmtest::pattern(40000, 3)},
};

const std::map<std::string, std::string> kOddOrg = {
    {"odd.asm",
     "\torg $00c000\n"
     "begin:\tnop\n"
     "\tincbin \"fill.bin\"\n"
     "\tdc.w begin\n"
     "\tpad $018001\n"
     "\tlda.b #1\n"
     "\tpad $3a8004\n"  // a line over 58 banks
     "\tnop\n"},
    {"fill.bin", asmtest::pattern(0x4000 - 3, 1)},
};

// Many lines over several banks, in two files: the debug file's writer has
// work for the whole of pass 2.
const std::map<std::string, std::string> kManyLines = [] {
    std::string main = "\torg $808000\n", inc;
    for (int i = 0; i < 12000; ++i) {
        std::string line = i % 7 == 0   ? "l" + std::to_string(i) + ":\tlda.w #" + std::to_string(i) + "\n"
                           : i % 5 == 0 ? "\tdc.b " + std::to_string(i % 256) + ",\"ab\"\n"
                           : i % 3 == 0 ? "\tjsl.l l" + std::to_string(i / 7 * 7) + "\n"
                                        : "\tnop\n";
        (i % 2 ? inc : main) += line;
        if (i == 6000) main += "\tinclude \"many.inc\"\n";
    }
    return std::map<std::string, std::string>{{"many.asm", main}, {"many.inc", inc}};
}();

// Macro calls, one inside a body, one labelled, one that places nothing,
// one over the end of a bank, and a macro of an included file.
const std::map<std::string, std::string> kMacros = {
    {"mac.asm",
     "\torg $80fff8\n"
     "\t.macro inner\n"
     "\tnop\n"
     "\tdc.b 1,2\n"
     "\t.endm\n"
     "\t.macro outer\n"
     "\tlda.w #$1234\n"
     "\tinner\n"
     "\trts\n"
     "\t.endm\n"
     "\t.macro none\n"
     "\t.endm\n"
     "start\touter\n"
     "\touter\n"           // from bank $80 into bank $81
     "\tnone\n"
     "\tinclude \"lib/mac.inc\"\n"
     "\tpair\n"
     "after:\tinner\n"
     "\tnop\n"},
    {"lib/mac.inc", "\t.macro pair\n\tiny\n\touter\n\t.endm\n\tpair\n"},
};

const std::vector<ListingCase> kListingCases = {
    {"MacrosSfc", kMacros, "mac.asm", {"sfc"}},
    {"MacrosSmc", kMacros, "mac.asm", {}},
    {"ManyLinesSfc", kManyLines, "many.asm", {"sfc"}},
    {"EveryKindSfc", kEveryKind, "game.asm", {"sfc"}},
    {"EveryKindSmc", kEveryKind, "game.asm", {}},
    {"EveryKindObject", kEveryKind, "game.asm", {"object"}},
    {"EveryKindObjectSfc", kEveryKind, "game.asm", {"object", "sfc"}},
    {"OrgInsideABankSmc", kOddOrg, "odd.asm", {}},
    {"OrgInsideABankSfc", kOddOrg, "odd.asm", {"sfc"}},
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class DebugFileAgainstListing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(DebugFileAgainstListing, EveryLineAtTheListedAddressWithTheImagesBytes) {
    const ListingCase& c = GetParam();
    Workspace ws;
    for (const auto& f : c.files) ws.put(f.first, f.second);
    std::vector<std::string> args = {c.mainSource, "list", "labels", "dbg"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    testutil::RunResult r = ws.quelm(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::string stem = c.mainSource.substr(0, c.mainSource.find('.'));
    DebugInfo info(ws.read(stem + ".dbg"));
    ASSERT_EQ(joinProblems(info), "");

    // The image as the segments' output file holds it.
    std::vector<const debuginfo::Record*> segments = info.romSegments();
    ASSERT_FALSE(segments.empty());
    std::string outputName = segments[0]->text("oname");
    for (const debuginfo::Record* s : segments) EXPECT_EQ(s->text("oname"), outputName);
    bool sfc = std::find(c.options.begin(), c.options.end(), "sfc") != c.options.end();
    bool object = std::find(c.options.begin(), c.options.end(), "object") != c.options.end();
    EXPECT_EQ(outputName, stem + (sfc ? ".sfc" : object ? ".obj" : ".smc"));
    std::string image = ws.read(outputName).substr(static_cast<size_t>(debuginfo::headerSize(outputName)));
    // The sfc file's checksum words stand in what the source left zero.
    std::string zeroChecksum = image;
    if (sfc && zeroChecksum.size() >= 0x7FE0) zeroChecksum.replace(0x7FDC, 4, std::string(4, '\0'));

    std::vector<ListedLine> lines = listedLines(ws, c.mainSource, stem + ".lis");
    std::map<SourcePlace, std::vector<Range>> ranges = info.lineRanges();
    std::set<SourcePlace> walked;
    size_t withBytes = 0;
    // Each listed line with its spans: a line of a macro body, listed in
    // every expansion, has those of each expansion.
    auto check = [&](const ListedLine& l, const std::vector<Range>& spans) {
        SCOPED_TRACE(l.file + ":" + std::to_string(l.line) + ": " + l.text);
        ASSERT_FALSE(spans.empty());
        std::string bytes;
        for (const Range& s : spans) {
            ASSERT_LE(s.romOffset + s.size, static_cast<long long>(image.size()));
            bytes += image.substr(static_cast<size_t>(s.romOffset), static_cast<size_t>(s.size));
        }
        if (l.address >= 0) {
            EXPECT_EQ(spans[0].address, l.address);
        }
        if (!l.bytes.empty()) {
            EXPECT_EQ(hexOf(bytes), l.bytes);
            ++withBytes;
        } else if (!l.incbin.empty()) {
            EXPECT_TRUE(bytes == ws.read(l.incbin)) << "the incbin's bytes";
        } else {
            EXPECT_TRUE(l.isPad) << "bytes on a line that places none";
            std::string zeros;
            for (const Range& s : spans)
                zeros += zeroChecksum.substr(static_cast<size_t>(s.romOffset), static_cast<size_t>(s.size));
            EXPECT_TRUE(zeros == std::string(zeros.size(), '\0')) << "a pad's bytes are zero";
        }
        // A span stays in its bank: its CPU addresses run on without a gap.
        for (const Range& s : spans) EXPECT_EQ((s.address & 0xFFFF) + s.size - 1 <= 0xFFFF, true);
    };
    std::map<SourcePlace, std::vector<const ListedLine*>> listedAt;
    std::set<SourcePlace> calls;
    for (const ListedLine& l : lines) {
        listedAt[{l.file, l.line}].push_back(&l);
        if (l.expansionEnd != 0) calls.insert({l.file, l.line});
    }
    for (const auto& at : listedAt) {
        const SourcePlace& place = at.first;
        walked.insert(place);
        auto found = ranges.find(place);
        std::vector<const ListedLine*> placing;
        for (const ListedLine* l : at.second)
            if (at.second.size() == 1 || !l->bytes.empty()) placing.push_back(l);
        if (found == ranges.end()) {
            for (const ListedLine* l : placing) EXPECT_EQ(l->bytes, "") << l->file << ":" << l->line << " has no span";
            continue;
        }
        if (at.second.size() == 1) {
            check(*at.second[0], found->second);
            continue;
        }
        // Each expansion's line takes the spans from its address on that
        // hold as many bytes as it shows.
        std::vector<Range> spans = found->second;
        auto byAddress = [](const Range& x, const Range& y) { return x.address < y.address; };
        std::sort(spans.begin(), spans.end(), byAddress);
        std::sort(placing.begin(), placing.end(),
                  [](const ListedLine* x, const ListedLine* y) { return x->address < y->address; });
        size_t k = 0;
        for (const ListedLine* l : placing) {
            std::vector<Range> its;
            long long size = 0;
            while (k < spans.size() && size * 2 < static_cast<long long>(l->bytes.size())) {
                its.push_back(spans[k]);
                size += spans[k++].size;
            }
            check(*l, its);
        }
        EXPECT_EQ(k, spans.size()) << place.file << ":" << place.line << ": spans of no expansion";
    }
    EXPECT_GE(withBytes, 3u);
    for (const auto& kv : ranges) EXPECT_EQ(walked.count(kv.first), 1u) << kv.first.file << ":" << kv.first.line;

    // The spans of the lines cover the image from its start without a gap
    // or an overlap (a call's are those of the lines of its expansion);
    // after them comes the fill.
    std::vector<Range> all;
    for (const auto& kv : ranges)
        if (calls.count(kv.first) == 0) all.insert(all.end(), kv.second.begin(), kv.second.end());
    std::sort(all.begin(), all.end(), [](const Range& a, const Range& b) { return a.romOffset < b.romOffset; });
    long long end = 0;
    for (const Range& s : all) {
        EXPECT_EQ(s.romOffset, end);
        end = s.romOffset + s.size;
    }
    EXPECT_TRUE(zeroChecksum.substr(static_cast<size_t>(end)) == std::string(image.size() - end, '\0'))
        << "the fill is zero";

    // The symbols are those of the labels file, each defined on its line.
    std::string lab = ws.read(stem + ".lab");
    std::vector<debuginfo::Symbol> symbols = info.symbols();
    EXPECT_EQ(symbols.size(), asmtest::labelLines(lab).size());
    std::map<SourcePlace, const ListedLine*> byPlace;
    for (const ListedLine& l : lines) byPlace[{l.file, l.line}] = &l;
    std::map<std::string, long long> labValues;
    for (const auto& kv : asmtest::labelLines(lab)) labValues[kv.first] = std::strtoll(kv.second.c_str(), nullptr, 16);
    for (const debuginfo::Symbol& s : symbols) {
        // A local label stands in the labels file as "scope@name".
        const std::string labName = s.parent + s.name;
        EXPECT_EQ(s.value, labValues.count(labName) ? labValues[labName] : -1) << labName;
        EXPECT_EQ(s.parent.empty(), s.name[0] != '@') << labName;
        auto line = byPlace.find(s.defined);
        ASSERT_NE(line, byPlace.end()) << s.name;
        EXPECT_EQ(line->second->label, s.name) << line->second->text;
    }

    // Each file by a name that leads from the debug file's folder to it,
    // with its size and time of change.
    for (const debuginfo::Record& f : info.records("file")) {
        struct stat st;
        ASSERT_EQ(stat(ws.path(f.text("name")).c_str(), &st), 0) << f.text("name");
        EXPECT_EQ(f.number("size"), static_cast<long long>(st.st_size));
        EXPECT_EQ(f.number("mtime"), static_cast<long long>(st.st_mtime));
    }
    EXPECT_EQ(info.records("file").size(), c.files.size());
}

INSTANTIATE_TEST_SUITE_P(Programs, DebugFileAgainstListing, ::testing::ValuesIn(kListingCases),
                         testutil::CaseName());

// --- the option -----------------------------------------------------------

const char kSmall[] = "five equ 5\n\torg $808000\nstart:\tlda.b #five\n\tdc.b 1,2\nend:\tbra end\n";

TEST(DebugFile, OptionInAnyCaseAndOrderWithNothingElseChanged) {
    Workspace plain;
    plain.put("game.asm", kSmall);
    testutil::RunResult before = plain.quelm({"game.asm", "list", "labels", "sym", "deps", "sfc"});
    ASSERT_EQ(before.out, asmtest::cleanRun());
    asmtest::FileSet expected = asmtest::snapshot(plain.root());
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"game.asm", "dbg", "list", "labels", "sym", "deps", "sfc"},
             {"game.asm", "list", "labels", "sym", "deps", "sfc", "DBG"},
             {"game.asm", "list", "Dbg", "labels", "sym", "deps", "sfc", "dbg"}}) {
        Workspace ws;
        ws.put("game.asm", kSmall);
        testutil::RunResult r = ws.quelm(args);
        EXPECT_EQ(r.out, before.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 0);
        ASSERT_TRUE(ws.exists("game.dbg")) << args[1];
        asmtest::FileSet got = asmtest::snapshot(ws.root());
        got.erase("game.dbg");
        // The make rule names the same files: the debug file reads nothing new.
        asmtest::expectSameFiles(expected, got, "with dbg");
    }
}

TEST(DebugFile, NoneAfterAFailedBuildAndAnEarlierOneRemoved) {
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"pass 1", "\torg $808000\n\tlda.q #1\n"},
        {"pass 2", "\torg $808000\n\tlda undefined\n"},
        {"no org", "\tnop\n"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.first);
        Workspace ws;
        ws.put("game.asm", kSmall);
        ASSERT_EQ(ws.quelm({"game.asm", "dbg"}).exitCode, 0);
        ASSERT_TRUE(ws.exists("game.dbg"));
        ws.put("game.asm", f.second);
        testutil::RunResult r = ws.quelm({"game.asm", "dbg"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(ws.exists("game.dbg"));
    }
    // Nor when the source cannot be opened.
    Workspace ws;
    ws.put("game.asm", kSmall);
    ASSERT_EQ(ws.quelm({"game.asm", "dbg"}).exitCode, 0);
    std::remove(ws.path("game.asm").c_str());
    EXPECT_EQ(ws.quelm({"game.asm", "dbg"}).exitCode, 1);
    EXPECT_FALSE(ws.exists("game.dbg"));
}

TEST(DebugFile, AnInputOfThatNameIsNeitherReplacedNorRemoved) {
    Workspace ws;
    ws.put("game.asm", "\torg $808000\n\tinclude \"game.dbg\"\n");
    ws.put("game.dbg", "\tnop\n");
    testutil::RunResult r = ws.quelm({"game.asm", "dbg"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Error: output file game.dbg is an input file\n"), std::string::npos) << r.out;
    EXPECT_EQ(ws.read("game.dbg"), "\tnop\n");
}

TEST(DebugFile, AFolderInTheWayIsAWarning) {
    Workspace ws;
    ws.put("game.asm", kSmall);
    ws.mkdir("game.dbg");
    testutil::RunResult r = ws.quelmOnce({"game.asm", "dbg", "sfc"});
    EXPECT_EQ(r.out, asmtest::cleanRun() + "Warning: unable to open debug file\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(ws.exists("game.sfc"));
    testutil::RunResult e = ws.quelmOnce({"game.asm", "dbg", "explain"});
    EXPECT_NE(e.err.find("quelm: warning: unable to open debug file 'game.dbg'"), std::string::npos) << e.err;
    for (const auto& f : asmtest::snapshot(ws.root()))
        EXPECT_EQ(f.first.find(".tmp"), std::string::npos) << f.first;
}

TEST(DebugFile, FileNamesAsTheDebuggerFindsThemFromTheRomsFolder) {
    Workspace ws;
    ws.put("src/game.asm", "\torg $808000\n\tinclude \"hw.inc\"\n\tinclude \"lib/far.inc\"\n\tincbin \"src/b.bin\"\n");
    ws.put("src/hw.inc", "\tnop\n");          // beside the including file
    ws.put("lib/far.inc", "far:\trts\n");     // from the working folder
    ws.put("src/b.bin", "xy");
    testutil::RunResult r = ws.quelm({"src/game.asm", "dbg", "sfc"});
    ASSERT_EQ(r.out, asmtest::cleanRun());
    DebugInfo info(ws.read("src/game.dbg"));
    ASSERT_EQ(joinProblems(info), "");
    std::vector<std::string> names;
    for (const debuginfo::Record& f : info.records("file")) names.push_back(f.text("name"));
    EXPECT_EQ(names, (std::vector<std::string>{"game.asm", "hw.inc", "../lib/far.inc", "b.bin"}));
    EXPECT_EQ(info.romSegments().at(0)->text("oname"), "game.sfc");
    std::map<SourcePlace, std::vector<Range>> ranges = info.lineRanges();
    EXPECT_EQ(ranges[(SourcePlace{"hw.inc", 1})].at(0).address, 0x808000);
    EXPECT_EQ(ranges[(SourcePlace{"../lib/far.inc", 1})].at(0).address, 0x808001);
    EXPECT_EQ(ranges[(SourcePlace{"game.asm", 4})].at(0).size, 2);
}

TEST(DebugFile, ExplainWarnsAboutLinesOfAFileItCannotName) {
    Workspace ws;
    ws.put("q\"a.asm", "\torg $808000\nstart:\tnop\n\tinclude \"ok.inc\"\n\tnop\n");
    ws.put("ok.inc", "inner:\tnop\n");
    testutil::RunResult plain = ws.quelmOnce({"q\"a.asm", "dbg"});
    EXPECT_EQ(plain.out, asmtest::cleanRun());
    EXPECT_EQ(plain.err, "");
    testutil::RunResult r = ws.quelmOnce({"q\"a.asm", "dbg", "explain"});
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.exitCode, 0);
    // Once, at the first line of that file the debug file would name.
    EXPECT_EQ(r.err,
              "q\"a.asm:2:1: warning: the debug file cannot name the lines of 'q\"a.asm': its name holds a double "
              "quote or a line end\nstart:\tnop\n^\n");
    DebugInfo info(ws.read("q\"a.dbg"));
    EXPECT_EQ(joinProblems(info), "");
    ASSERT_EQ(info.records("file").size(), 1u);
    EXPECT_EQ(info.records("file")[0].text("name"), "ok.inc");
    std::map<SourcePlace, std::vector<Range>> ranges = info.lineRanges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges.begin()->second.at(0).address, 0x808001);
    // The labels are there; the one of the file without a name has no line.
    std::vector<debuginfo::Symbol> symbols = info.symbols();
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0].name, "inner");
    EXPECT_EQ(symbols[0].defined.file, "ok.inc");
    EXPECT_EQ(symbols[1].name, "start");
    EXPECT_EQ(symbols[1].defined.file, "");
}

}  // namespace
