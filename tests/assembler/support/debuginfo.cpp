/*
 * Reads the debug-info text once, in the constructor, and answers later questions from the records
 * it kept. Parsing splits a line into a kind and its attributes and files the record under its
 * kind; an index by id is then built over the finished lists, and validation follows the
 * references through that index. What cannot be accepted goes to one list of problems and the work
 * goes on, so a damaged file still yields its readable records. Line ranges and symbols are joined
 * on request through ids: line to span to segment, symbol to line to file.
 */
#include "debuginfo.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <tuple>

namespace debuginfo {

namespace {

// The records in the order the linker writes them, each with the attributes
// a reader requires of it.
struct KindRule {
    const char* kind;
    std::vector<std::string> required;
};
// The position in this list is the rank that validate() compares, so moving an entry changes which
// files count as out of order. A sym without a type is reported all the same, because validate()
// accepts only three words there.
const std::vector<KindRule> kKinds = {
    {"version", {"major", "minor"}},
    {"info", {}},
    {"file", {"id", "name", "size", "mtime", "mod"}},
    {"line", {"id", "file", "line"}},
    {"mod", {"id", "name", "file"}},
    {"seg", {"id", "name", "start", "size", "addrsize", "type"}},
    {"span", {"id", "seg", "start", "size"}},
    {"scope", {"id", "mod", "name"}},
    {"sym", {"id", "name", "addrsize"}},
    {"type", {"id", "val"}},
};

// The kinds that the info line counts.
const std::vector<std::string> kCounted = {"file", "line", "mod", "seg", "span", "scope", "sym", "type"};

// Takes unsigned numbers only: a sign, a space or an empty string fails, which leaves -1 free to
// mean "no number" in number() and ids(). A bare "0x" is too short for the hexadecimal branch and
// fails the decimal test at its x.
bool isNumber(const std::string& s) {
    if (s.empty()) return false;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        return s.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
    return s.find_first_not_of("0123456789") == std::string::npos;
}

// Handed out by reference when a kind or key is missing, so they must outlive the call; a local
// object would leave the caller a dangling reference.
const std::vector<Record> kNoRecords;
const std::string kNoText;

}  // namespace

const std::string& Record::text(const std::string& key) const {
    auto it = attrs.find(key);
    return it == attrs.end() ? kNoText : it->second;
}

long long Record::number(const std::string& key) const {
    auto it = attrs.find(key);
    if (it == attrs.end() || !isNumber(it->second)) return -1;
    const std::string& s = it->second;
    // Decimal text has a digit in second place, so an x there marks hexadecimal: "0x1f" is read
    // from "1f" as 31.
    if (s.size() > 2 && s[1] == 'x') return std::strtoll(s.c_str() + 2, nullptr, 16);
    return std::strtoll(s.c_str(), nullptr, 10);
}

std::vector<long long> Record::ids(const std::string& key) const {
    std::vector<long long> out;
    auto it = attrs.find(key);
    if (it == attrs.end()) return out;
    size_t start = 0;
    const std::string& s = it->second;
    // The test is <= so that an empty item after a last plus still counts: "3+" gives 3 and -1,
    // and an empty value gives a single -1. For "3+4" start goes 0, 2, 4 and the loop ends past
    // the size, 3.
    while (start <= s.size()) {
        size_t plus = s.find('+', start);
        if (plus == std::string::npos) plus = s.size();
        std::string item = s.substr(start, plus - start);
        out.push_back(isNumber(item) ? std::strtoll(item.c_str(), nullptr, 10) : -1);
        start = plus + 1;
    }
    return out;
}

// Orders by the same five fields that operator== compares, so two symbols are equal exactly when
// neither sorts before the other.
bool Symbol::operator<(const Symbol& o) const {
    return std::tie(name, parent, type, value, defined) < std::tie(o.name, o.parent, o.type, o.value, o.defined);
}

bool Symbol::operator==(const Symbol& o) const {
    return name == o.name && parent == o.parent && type == o.type && value == o.value && defined == o.defined;
}

// The suffix is matched with its case: "game.smc" gives 512, "game.SMC" gives 0. The size test
// comes first because the subtraction would wrap round for a shorter name.
long long headerSize(const std::string& outputName) {
    const std::string smc = ".smc";
    return outputName.size() >= smc.size() && outputName.compare(outputName.size() - smc.size(), smc.size(), smc) == 0
               ? 512
               : 0;
}

DebugInfo::DebugInfo(const std::string& text) {
    int textLine = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            problems_.push_back("the last line has no line end");
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++textLine;
        Record r;
        r.textLine = textLine;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            problems_.push_back("line " + std::to_string(textLine) + ": no tab after the kind: " + line);
            continue;
        }
        r.kind = line.substr(0, tab);
        size_t p = tab + 1;
        bool bad = false;
        while (p < line.size() && !bad) {
            size_t eq = line.find('=', p);
            if (eq == std::string::npos) {
                bad = true;
                break;
            }
            std::string key = line.substr(p, eq - p);
            std::string value;
            p = eq + 1;
            // Between quotes a comma or an equals sign is plain text: name="a,b",size=3 gives a,b
            // and 3.
            if (p < line.size() && line[p] == '"') {
                size_t close = line.find('"', p + 1);
                if (close == std::string::npos) {
                    bad = true;
                    break;
                }
                value = line.substr(p + 1, close - p - 1);
                p = close + 1;
            } else {
                size_t comma = line.find(',', p);
                if (comma == std::string::npos) comma = line.size();
                value = line.substr(p, comma - p);
                if (value.empty()) bad = true;
                p = comma;
            }
            if (key.empty() || r.attrs.count(key)) bad = true;
            r.attrs[key] = value;
            if (p < line.size()) {
                // An unquoted value ends at a comma or the line's end, so this catches text after
                // a closing quote, as in name="a"b.
                if (line[p] != ',') bad = true;
                ++p;
                if (p == line.size()) bad = true;  // a comma at the end
            }
        }
        if (bad) {
            problems_.push_back("line " + std::to_string(textLine) + ": cannot be read: " + line);
            continue;
        }
        // One entry for each run of a kind: the lines file, file, line, file are kept as file,
        // line, file, which lets validate() see a split block.
        if (order_.empty() || order_.back() != r.kind) order_.push_back(r.kind);
        byKind_[r.kind].push_back(r);
    }
    // Each record by its id (ids are checked to be 0..n-1, in any order).
    for (const auto& kv : byKind_) {
        // The index points into the vectors of byKind_, so it is built only after the last
        // push_back, which could move the records. A record added later could leave these pointers
        // dangling.
        std::vector<const Record*>& index = byId_[kv.first];
        index.assign(kv.second.size(), nullptr);
        for (const Record& r : kv.second) {
            // Of two records with the same id the first keeps the slot. Slots that no record fills
            // stay nullptr, and find() passes that on.
            long long id = r.number("id");
            if (id >= 0 && id < static_cast<long long>(index.size()) && !index[static_cast<size_t>(id)])
                index[static_cast<size_t>(id)] = &r;
        }
    }
    validate();
}

const std::vector<Record>& DebugInfo::records(const std::string& kind) const {
    auto it = byKind_.find(kind);
    return it == byKind_.end() ? kNoRecords : it->second;
}

const Record* DebugInfo::find(const std::string& kind, long long id) const {
    auto index = byId_.find(kind);
    if (index == byId_.end() || id < 0 || id >= static_cast<long long>(index->second.size())) return nullptr;
    return index->second[static_cast<size_t>(id)];
}

void DebugInfo::validate() {
    auto problem = [this](const Record& r, const std::string& what) {
        problems_.push_back("line " + std::to_string(r.textLine) + " (" + r.kind + "): " + what);
    };

    // Known kinds, in the linker's order, each kind in one block.
    size_t lastRank = 0;
    std::set<std::string> seen;
    for (const std::string& kind : order_) {
        size_t rank = 0;
        while (rank < kKinds.size() && kKinds[rank].kind != kind) ++rank;
        if (rank == kKinds.size()) {
            problems_.push_back("unknown record kind " + kind);
            continue;
        }
        // Both tests are needed. In line, file, line the file ranks below line and fails the first
        // test; the second line block ranks above file and is caught only as a repeat.
        if (rank < lastRank || !seen.insert(kind).second) problems_.push_back("records of kind " + kind + " out of order");
        lastRank = rank;
    }
    if (records("version").size() != 1 || records("version")[0].textLine != 1)
        problems_.push_back("the file does not begin with one version line");
    else if (records("version")[0].number("major") != 2 || records("version")[0].number("minor") != 0)
        problems_.push_back("version is not major=2,minor=0");
    if (records("info").size() != 1) {
        problems_.push_back("not one info line");
    } else {
        const Record& info = records("info")[0];
        // A count that the info line lacks reads as -1, which no size equals, so it is reported
        // too.
        for (const std::string& kind : kCounted)
            if (info.number(kind) != static_cast<long long>(records(kind).size()))
                problem(info, kind + "=" + info.text(kind) + " but " + std::to_string(records(kind).size()) +
                                  " records");
    }

    for (const KindRule& rule : kKinds) {
        const std::vector<Record>& all = records(rule.kind);
        std::vector<bool> idSeen(all.size(), false);
        for (const Record& r : all) {
            for (const std::string& key : rule.required)
                if (!r.has(key)) problem(r, "no " + key);
            for (const auto& kv : r.attrs) {
                // Keys tested as one number whatever the kind. The lists span, def and ref stay
                // out, since "3+4" would fail isNumber(); type and val depend on the kind, type
                // being an id in a span but a word in a sym.
                static const std::set<std::string> numeric = {"id",    "file",  "line",   "mod",   "seg",
                                                              "start", "size",  "ooffs",  "mtime", "scope",
                                                              "parent", "count", "major", "minor"};
                bool isNumeric = numeric.count(kv.first) || (rule.kind == std::string("span") && kv.first == "type") ||
                                 (rule.kind == std::string("sym") && kv.first == "val") ||
                                 rule.kind == std::string("info");
                if (isNumeric && !isNumber(kv.second)) problem(r, kv.first + " is no number: " + kv.second);
            }
            if (rule.kind == std::string("version") || rule.kind == std::string("info")) continue;
            long long id = r.number("id");
            // Distinct ids within 0..n-1 on n records use each id once, so range and repeat are
            // the whole test. The range comes first because it guards idSeen[id].
            if (id < 0 || id >= static_cast<long long>(all.size()) || idSeen[id])
                problem(r, "id " + r.text("id") + " is not one of 0.." + std::to_string(all.size() - 1) + " once");
            else
                idSeen[id] = true;
        }
    }

    // An absent key passes here, since required attributes were tested above. Each id of a list
    // that finds no record adds its own problem.
    auto refers = [&](const Record& r, const std::string& key, const std::string& kind) {
        if (!r.has(key)) return;
        for (long long id : r.ids(key))
            if (!find(kind, id)) problem(r, key + "=" + r.text(key) + " names no " + kind);
    };
    for (const Record& r : records("file")) refers(r, "mod", "mod");
    for (const Record& r : records("line")) {
        refers(r, "file", "file");
        refers(r, "span", "span");
        if (r.number("line") < 1) problem(r, "line numbers start at 1");
    }
    for (const Record& r : records("mod")) refers(r, "file", "file");
    for (const Record& r : records("span")) {
        refers(r, "seg", "seg");
        refers(r, "type", "type");
        // An unknown segment is already reported, so the bounds are tested only against one that
        // exists. The end is exclusive: in a segment of size 16, start 14 with size 2 fits and
        // size 3 does not.
        const Record* seg = find("seg", r.number("seg"));
        if (seg && (r.number("start") < 0 || r.number("size") < 1 ||
                    r.number("start") + r.number("size") > seg->number("size")))
            problem(r, "lies outside its segment");
    }
    for (const Record& r : records("scope")) {
        refers(r, "mod", "mod");
        refers(r, "span", "span");
        refers(r, "parent", "scope");
    }
    for (const Record& r : records("sym")) {
        if (r.has("scope") == r.has("parent")) problem(r, "needs exactly one of scope and parent");
        refers(r, "scope", "scope");
        refers(r, "parent", "sym");
        refers(r, "def", "line");
        refers(r, "ref", "line");
        refers(r, "seg", "seg");
        const std::string& type = r.text("type");
        if (type != "lab" && type != "equ" && type != "imp") problem(r, "unknown type " + type);
    }
    for (const Record& r : records("seg"))
        if (r.has("oname") != r.has("ooffs")) problem(r, "oname and ooffs come together");
}

std::map<SourcePlace, std::vector<Range>> DebugInfo::lineRanges() const {
    std::map<SourcePlace, std::vector<Range>> out;
    for (const Record& line : records("line")) {
        const Record* file = find("file", line.number("file"));
        if (!file || !line.has("span")) continue;
        // Line records that name the same place add to one vector, in record order. The entry is
        // made before the spans are looked up, so it stays empty when none of them resolves.
        std::vector<Range>& ranges = out[{file->text("name"), line.number("line")}];
        for (long long spanId : line.ids("span")) {
            const Record* span = find("span", spanId);
            const Record* seg = span ? find("seg", span->number("seg")) : nullptr;
            if (!seg) continue;
            Range range;
            range.address = seg->number("start") + span->number("start");
            range.size = span->number("size");
            // With a segment at start 0x8000 and ooffs 512 in a ".smc", a span at 4 gets address
            // 0x8004 and ROM offset 4 + 512 - 512 = 4. A segment without ooffs has no place in the
            // output, which -1 marks.
            range.romOffset = seg->has("ooffs")
                                  ? span->number("start") + seg->number("ooffs") - headerSize(seg->text("oname"))
                                  : -1;
            range.isData = span->has("type");
            ranges.push_back(range);
        }
    }
    return out;
}

std::vector<Symbol> DebugInfo::symbols() const {
    std::vector<Symbol> out;
    for (const Record& r : records("sym")) {
        Symbol s;
        s.name = r.text("name");
        s.type = r.text("type");
        s.value = r.number("val");
        std::vector<long long> defs = r.ids("def");
        const Record* line = defs.empty() ? nullptr : find("line", defs[0]);
        const Record* file = line ? find("file", line->number("file")) : nullptr;
        if (file) s.defined = {file->text("name"), line->number("line")};
        if (r.has("parent")) {
            const Record* parent = find("sym", r.number("parent"));
            if (parent) s.parent = parent->text("name");
        }
        out.push_back(s);
    }
    // Sorting makes the result independent of the record order, so the lists of two files can be
    // compared directly.
    std::sort(out.begin(), out.end());
    return out;
}

// The pointers lead into this object's own records and are good only while it lives.
std::vector<const Record*> DebugInfo::romSegments() const {
    std::vector<const Record*> out;
    for (const Record& r : records("seg"))
        if (r.has("ooffs")) out.push_back(&r);
    return out;
}

}  // namespace debuginfo
