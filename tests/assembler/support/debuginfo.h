// A reader of the debug-info text that debuggers load beside a ROM (the
// format of cc65's linker, "--dbgfile"), written from the format's
// description and from how Mesen 2's importer maps it onto the ROM: one
// record a line, "KIND<TAB>key=value,key=value,...", values decimal or 0x
// hexadecimal numbers, "quoted" strings without escapes, or id lists a+b+c.
// Used on the files of both quelm and ld65, so that the tests compare what a
// debugger would see.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace debuginfo {

struct Record {
    std::string kind;                          // "file", "line", "span", ...
    std::map<std::string, std::string> attrs;  // strings without their quotes
    int textLine = 0;                          // 1-based line in the file, for messages

    bool has(const std::string& key) const { return attrs.count(key) != 0; }
    const std::string& text(const std::string& key) const;
    long long number(const std::string& key) const;  // decimal or 0x...; -1 when absent
    std::vector<long long> ids(const std::string& key) const;  // "3+4+5"; empty when absent
};

// One stretch of bytes a source line placed: its CPU address (the segment's
// start plus the span's start), its size, and its place in the ROM image as
// Mesen computes it: span start + the segment's ooffs - the header size (512
// when the segment's output file is a ".smc", else 0).
struct Range {
    long long address = 0;
    long long size = 0;
    long long romOffset = 0;
    bool isData = false;  // the span has a type (data, not code)
};

// A source line as the file names it: the file record's name and the line
// number (1-based).
struct SourcePlace {
    std::string file;
    long long line = 0;
    bool operator<(const SourcePlace& o) const { return file != o.file ? file < o.file : line < o.line; }
    bool operator==(const SourcePlace& o) const { return file == o.file && line == o.line; }
};

struct Symbol {
    std::string name;
    std::string type;      // "lab" or "equ"
    long long value = 0;
    SourcePlace defined;   // line of its first def; file "" when it has none
    std::string parent;    // the name of the symbol it is local to; "" for a symbol of the file's scope
    bool operator<(const Symbol& o) const;
    bool operator==(const Symbol& o) const;
};

class DebugInfo {
public:
    // Parses the text; problems() lists what the reader could not accept.
    explicit DebugInfo(const std::string& text);

    // Every way in which the file departs from the format: a record of an
    // unknown shape, required attributes missing, ids that are not 0..n-1,
    // the info line's counts, references to records that do not exist, a
    // span outside its segment, records out of the order the linker writes.
    const std::vector<std::string>& problems() const { return problems_; }

    const std::vector<Record>& records(const std::string& kind) const;

    // The ranges of every line that has spans, in the order of its span list.
    std::map<SourcePlace, std::vector<Range>> lineRanges() const;

    // The symbols, each with the line of its definition.
    std::vector<Symbol> symbols() const;

    // Segments that hold bytes of an output file (those with "ooffs").
    std::vector<const Record*> romSegments() const;

private:
    const Record* find(const std::string& kind, long long id) const;
    void validate();

    std::map<std::string, std::vector<Record>> byKind_;
    std::map<std::string, std::vector<const Record*>> byId_;
    std::vector<std::string> order_;  // kinds in the order of the file
    std::vector<std::string> problems_;
};

// The header size that the mapping subtracts for an output file name: 512
// for a ".smc" (the copier header), 0 otherwise.
long long headerSize(const std::string& outputName);

}  // namespace debuginfo
