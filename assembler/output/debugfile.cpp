#include "output/debugfile.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "core/options.h"
#include "core/runstate.h"
#include "explain/explain.h"
#include "output/dependencies.h"
#include "output/filebeside.h"
#include "pseudo/padding.h"
#include "pseudo/pseudoops.h"
#include "source/inputfiles.h"
#include "source/linesources.h"
#include "symbols/symboltable.h"

namespace {

constexpr uint32_t bankSize = 0x8000;

// What the bytes of a line are, for the type its span carries: the items of
// constant data, or bytes with no items (incbin, pad). Code has no type.
enum ByteKind : uint8_t { kindCode, kindBytes, kindWords, kindLongs, kindFill };

// The lines kept for the file, in the order they were read: for each its
// line number, the image bytes it placed and their kind, 8 bytes a line in
// blocks that never move (a big program keeps one for most of its lines),
// and the file of each run of lines. The lines that place bytes follow one
// another in the image without a gap (every image byte is some line's), so
// a line's first byte is where the one before it ended.
class NoteList {
public:
    // A line's bytes take at most 24 bits: the image ends with bank $FF.
    static constexpr unsigned sizeBits = 24;
    static constexpr unsigned kindBits = 3;

    void add(uint32_t file, int32_t line, uint32_t size, uint8_t kind, uint8_t depth) {
        if (files_.empty() || files_.back().file != file) files_.push_back({count_, file});
        if (count_ % blockNotes == 0) blocks_.emplace_back(new Note[blockNotes]);
        const uint32_t depthBits = uint32_t{depth < 31 ? depth : uint8_t{31}} << (sizeBits + kindBits);
        blocks_.back()[count_ % blockNotes] = {static_cast<uint32_t>(line),
                                               (size & ((1u << sizeBits) - 1)) | uint32_t{kind} << sizeBits | depthBits};
        ++count_;
    }
    uint32_t count() const { return count_; }

    // True when line `index` is the one described.
    bool matches(uint32_t index, uint32_t line, uint32_t size, uint8_t kind) const {
        const Note& n = blocks_[index / blockNotes][index % blockNotes];
        return n.line == line && (n.packed & ((1u << (sizeBits + kindBits)) - 1)) == (size | uint32_t{kind} << sizeBits);
    }

    // One kept line as forEach hands it over.
    struct Line {
        uint32_t index;   // its place in the list
        uint32_t file;    // an index of dependencyNames()
        uint32_t line;
        uint32_t size;
        uint8_t kind;     // ByteKind
        uint8_t depth;    // macro expansions the line stands in; 0 for a line of its file
    };
    // Calls visit(const Line&) for every line in order.
    template <class Visit>
    void forEach(Visit visit) const {
        size_t run = 0;
        Line l{0, 0, 0, 0, 0, 0};
        for (uint32_t i = 0; i < count_; ++i) {
            while (run < files_.size() && files_[run].first == i) l.file = files_[run++].file;
            const Note& n = blocks_[i / blockNotes][i % blockNotes];
            l.index = i;
            l.line = n.line;
            l.size = n.packed & ((1u << sizeBits) - 1);
            l.kind = static_cast<uint8_t>((n.packed >> sizeBits) & ((1u << kindBits) - 1));
            l.depth = static_cast<uint8_t>(n.packed >> (sizeBits + kindBits));
            visit(l);
        }
    }

private:
    struct Note {
        uint32_t line;
        uint32_t packed;  // size in bits 0-23, kind in 24-26, macro depth in 27-31
    };
    struct FileRun {
        uint32_t first;  // the index of its first line
        uint32_t file;
    };
    static constexpr uint32_t blockNotes = 1 << 16;
    std::vector<std::unique_ptr<Note[]>> blocks_;
    std::vector<FileRun> files_;
    uint32_t count_ = 0;
};

// A name defined on a kept line.
struct Definition {
    std::string name;
    uint32_t note;  // index in the list
};

// Everything pass 1 keeps for the file, the file being read, and how pass 2
// finds the lines it kept.
struct DebugNotes {
    NoteList notes;
    std::vector<Definition> definitions;  // in the order of their lines
    // What the file's info line counts, as the lines come: the image bytes
    // so far, the lines and spans of each file (the lines of a file whose
    // name cannot be written are left out), the types of the data.
    uint64_t placed = 0;
    std::vector<uint32_t> linesOfFile;
    std::vector<uint32_t> spansOfFile;
    std::unordered_map<uint64_t, uint32_t> typeIds;  // typeKey -> id
    std::vector<std::string> types;
    // The ids of the types of small data, by kind and size (id + 1; 0: none
    // yet): most data lines are a few bytes long.
    std::vector<uint32_t> smallTypeIds;
    uint32_t valueNames = 0;  // definitions of names that enter the table in pass 2 (equ)
    std::unordered_map<std::string, uint32_t> fileIndex;  // path as read -> index of dependencyNames()
    uint32_t includeChanges = 0;  // includeChanges() when `file` was looked up
    uint32_t file = 0;
    bool fileKnown = false;
    std::vector<bool> unnameableWarned;
    // Pass 2 goes through the same lines again: where it stands among the
    // notes, and whether every line came out as pass 1 noted it.
    uint32_t checked = 0;
    size_t definitionsChecked = 0;
    bool agrees = true;
    std::string debugFilename;  // the run's, from startDebugLines on
    bool explainErrors = false;
};

ByteKind kindOf(int16_t pseudoOpCode) {
    switch (pseudoOpCode) {
    case pseudoConstantBytes: return kindBytes;
    case pseudoConstantWords: return kindWords;
    case pseudoConstantLongs: return kindLongs;
    case pseudoNone: return kindCode;
    default: return kindFill;
    }
}

// What tells the types of data apart: the kind of the items and the size;
// bytes with no items have the type of as many constant bytes.
uint64_t typeKey(uint8_t kind, uint32_t size) {
    return uint64_t{kind == kindFill ? uint8_t{kindBytes} : kind} << 32 | size;
}

// The types of data smaller than this are found in a table, by kind and
// size, the others in a map.
constexpr uint32_t smallTypeSizes = 1024;
uint32_t smallTypeKey(uint64_t typeKey) {
    return static_cast<uint32_t>(typeKey >> 32) * smallTypeSizes + static_cast<uint32_t>(typeKey);
}

// --- the text ------------------------------------------------------------

// Two decimal digits for each number from 0 to 99.
constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

#if defined(__GNUC__)
#define DEBUGFILE_INLINE inline __attribute__((always_inline))
#else
#define DEBUGFILE_INLINE inline
#endif

// Writes `value` in decimal at p; returns the place behind it.
DEBUGFILE_INLINE char* putDecimal(char* p, uint64_t value) {
    if (value < 10) {
        *p = static_cast<char>('0' + value);
        return p + 1;
    }
    int digits = 2;
    for (uint64_t v = value / 100; v != 0; v /= 10) ++digits;
    char* end = p + digits;
    char* q = end;
    while (value >= 100) {
        q -= 2;
        std::memcpy(q, digitPairs + (value % 100) * 2, 2);
        value /= 100;
    }
    if (value >= 10) {
        q -= 2;
        std::memcpy(q, digitPairs + value * 2, 2);
    } else {
        *--q = static_cast<char>('0' + value);
    }
    return end;
}

// A number written again and again as it counts up, most often by one: its
// digits are kept and moved on in place.
class DecimalCounter {
public:
    explicit DecimalCounter(uint64_t value = 0) { set(value); }
    void set(uint64_t value) {
        value_ = value;
        char* end = putDecimal(digits_, value);
        length_ = static_cast<size_t>(end - digits_);
    }
    uint64_t value() const { return value_; }
    void increment() {
        ++value_;
        size_t i = length_;
        while (i > 0 && digits_[i - 1] == '9') digits_[--i] = '0';
        if (i > 0) {
            ++digits_[i - 1];
            return;
        }
        set(value_);  // a digit more
    }
    // Writes the digits at p (which has room for 24 characters); returns the place behind them.
    DEBUGFILE_INLINE char* put(char* p) const {
        std::memcpy(p, digits_, sizeof digits_);
        return p + length_;
    }

private:
    char digits_[24] = {};
    size_t length_ = 0;
    uint64_t value_ = 0;
};

// Writes the characters of a string literal at p; returns the place behind them.
template <size_t N>
inline char* put(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

// The file's text, gathered in a large block and written out whenever it
// fills. A record of numbers is written straight into the block: room()
// gives a place with at least recordRoom characters free, done() takes
// what was written there.
class TextOut {
public:
    static constexpr size_t recordRoom = 256;
    explicit TextOut(std::FILE* file) : file_(file), block_(blockSize + recordRoom) {}
    char* room() {
        if (fill_ > blockSize) flush();
        return block_.data() + fill_;
    }
    void done(char* end) { fill_ = static_cast<size_t>(end - block_.data()); }
    void text(const char* s, size_t n) {
        if (n > blockSize + recordRoom - fill_) {
            flush();
            if (n > blockSize) {
                written_ = written_ && std::fwrite(s, 1, n, file_) == n;
                return;
            }
        }
        std::memcpy(block_.data() + fill_, s, n);
        fill_ += n;
    }
    template <size_t N>
    void text(const char (&s)[N]) { text(s, N - 1); }
    void text(const std::string& s) { text(s.data(), s.size()); }
    void decimal(uint64_t value) { done(putDecimal(room(), value)); }
    // "0x" and at least `width` upper-case hexadecimal digits.
    void hex(uint64_t value, int width) {
        char digits[24];
        char* end = digits + sizeof digits;
        char* p = end;
        do {
            *--p = "0123456789ABCDEF"[value & 15];
            value >>= 4;
            --width;
        } while (value != 0 || width > 0);
        *--p = 'x';
        *--p = '0';
        text(p, static_cast<size_t>(end - p));
    }
    void flush() {
        if (fill_ > 0) written_ = written_ && std::fwrite(block_.data(), 1, fill_, file_) == fill_;
        fill_ = 0;
    }
    bool written() const { return written_; }

private:
    static constexpr size_t blockSize = 1 << 18;
    std::FILE* file_;
    std::vector<char> block_;
    size_t fill_ = 0;
    bool written_ = true;
};

// One segment of the image: a bank's part of it.
struct Segment {
    uint32_t start;       // CPU address of its first byte
    uint32_t imageStart;  // its first byte's place in the image
    uint32_t size;
};

// The banks of the image from `org` on, `imageSize` bytes: the first from
// org to the end of its bank, every later one whole.
std::vector<Segment> segmentsOf(int32_t org, uint32_t imageSize) {
    std::vector<Segment> segments;
    uint32_t start = static_cast<uint32_t>(org);
    uint32_t imageStart = 0;
    while (imageStart < imageSize) {
        uint32_t room = 0x10000u - (start & 0xFFFF);
        uint32_t size = imageSize - imageStart < room ? imageSize - imageStart : room;
        segments.push_back({start, imageStart, size});
        imageStart += size;
        start = ((start >> 16) + 1) << 16 | 0x8000;
    }
    return segments;
}

// The type of a span as the debug-info format encodes it: an array of
// `count` items (the count in as few little-endian bytes as it takes),
// unsigned bytes, words, or 24-bit far addresses to nothing (what the
// linker gives for the peer's ".faraddr"), written as hexadecimal.
std::string typeText(uint8_t kind, uint32_t size) {
    uint32_t itemSize = kind == kindWords ? 2 : kind == kindLongs ? 3 : 1;
    uint32_t count = size / itemSize;
    std::string countBytes;
    do {
        countBytes += static_cast<char>(count & 0xFF);
        count >>= 8;
    } while (count != 0);
    std::string type;
    type += static_cast<char>(0x80 | (countBytes.size() - 1));
    type += countBytes;
    if (kind == kindWords) type += '\x21';
    else if (kind == kindLongs) type += std::string("\x42\x00", 2);
    else type += '\x20';
    std::string hexText;
    for (unsigned char c : type) {
        hexText += "0123456789ABCDEF"[c >> 4];
        hexText += "0123456789ABCDEF"[c & 15];
    }
    return hexText;
}

// The size in which ld65 writes a value: the smallest of its four.
const char* addressSizeOf(uint32_t value) {
    if (value <= 0xFF) return "zeropage";
    if (value <= 0xFFFF) return "absolute";
    if (value <= 0xFFFFFF) return "far";
    return "long";
}

// A file's name as the debugger finds it: relative to the folder of the
// debug file debugFilename (and so of the ROM), with "/" between folders.
std::string nameFromDebugFolder(const std::string& path, const std::string& debugFilename) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folderName = fs::path(debugFilename).parent_path();
    if (folderName.empty()) folderName = ".";
    fs::path folder = fs::absolute(folderName, error).lexically_normal();
    if (error) return path;
    fs::path file = fs::absolute(fs::path(path), error).lexically_normal();
    if (error) return path;
    fs::path relative = file.lexically_relative(folder);
    return relative.empty() ? file.generic_string() : relative.generic_string();
}

// A file as its record gives it.
struct FileRecord {
    std::string name;
    uint64_t size;
    uint64_t mtime;
};

// The text of the file up to its symbols, made from the lines pass 1 noted
// while pass 2 runs (on a thread of its own where there are processors for
// it: a big program's file is tens of megabytes). It reads only what it is
// given, none of which changes until it is done, and its own results.
struct DebugBody {
    // What it is made from.
    const NoteList* notes = nullptr;
    const std::vector<Definition>* definitions = nullptr;
    const std::vector<std::string>* types = nullptr;
    const std::unordered_map<uint64_t, uint32_t>* typeIds = nullptr;
    const std::vector<uint32_t>* smallTypeIds = nullptr;  // as DebugNotes keeps them
    std::vector<int64_t> fileId;  // the record of each of dependencyNames(); -1: none
    std::vector<FileRecord> files;
    std::vector<Segment> segments;
    std::string outputText;  // the output file's name as it stands in the segments
    std::string earlierFile;  // the debug file of an earlier build, to remove first; "" for none
    uint32_t imageOffset = 0;
    uint64_t placed = 0;
    uint32_t lineCount = 0;
    uint32_t spanCount = 0;
    uint32_t symbolCount = 0;
    size_t scopeSegments = 0;
    bool hasModule = false;
    std::FILE* file = nullptr;
    // What it gives back: the line of each definition and the bytes of that
    // line, whether every write went through, and a failure it threw.
    std::vector<int64_t> definitionLine;
    std::vector<uint32_t> definitionSize;
    bool done = false;
    bool written = false;
    std::exception_ptr failure;
};

// The records up to the symbols, in the order the linker writes them:
// version, info, files, lines, module, segments, spans, scope.
void writeBody(DebugBody& body) {
    // The earlier debug file goes first: it is replaced or, after a failed
    // build, removed anyway, and the rename that puts this one in place then
    // replaces nothing, which the file system does at once (it makes a file
    // that replaces another one take its place on the disk before the
    // rename).
    if (!body.earlierFile.empty()) unlink(body.earlierFile.c_str());
    TextOut out(body.file);
    const NoteList& notes = *body.notes;
    const std::vector<Segment>& segments = body.segments;
    const std::vector<int64_t>& fileId = body.fileId;
    const std::vector<Definition>& definitions = *body.definitions;

    out.text("version\tmajor=2,minor=0\ninfo\tcsym=0,file=");
    out.decimal(body.files.size());
    out.text(",lib=0,line=");
    out.decimal(body.lineCount);
    out.text(",mod=");
    out.decimal(body.hasModule ? 1 : 0);
    out.text(",scope=");
    out.decimal(body.hasModule ? 1 : 0);
    out.text(",seg=");
    out.decimal(segments.size());
    out.text(",span=");
    out.decimal(body.spanCount);
    out.text(",sym=");
    out.decimal(body.symbolCount);
    out.text(",type=");
    out.decimal(body.types->size());
    out.text("\n");

    for (size_t i = 0; i < body.files.size(); ++i) {
        out.text("file\tid=");
        out.decimal(i);
        out.text(",name=\"");
        out.text(body.files[i].name);
        out.text("\",size=");
        out.decimal(body.files[i].size);
        out.text(",mtime=");
        out.hex(body.files[i].mtime, 8);
        out.text(",mod=0\n");
    }

    // Lines, numbered in the order they were read; and the line of each
    // definition (they come in the order of their lines).
    body.definitionLine.assign(definitions.size(), -1);
    body.definitionSize.assign(definitions.size(), 0);
    {
        DecimalCounter id;
        DecimalCounter span;
        DecimalCounter line;
        uint32_t offset = 0;
        size_t segment = 0;
        size_t definition = 0;
        notes.forEach([&](const NoteList::Line& n) {
            uint32_t first = offset;
            offset += n.size;
            const bool named = fileId[n.file] >= 0;
            while (definition < definitions.size() && definitions[definition].note == n.index) {
                body.definitionSize[definition] = n.size;
                body.definitionLine[definition++] = named ? static_cast<int64_t>(id.value()) : -1;
            }
            if (!named) return;
            if (n.line == line.value() + 1) line.increment();
            else line.set(n.line);
            char* p = out.room();
            p = put(p, "line\tid=");
            p = id.put(p);
            id.increment();
            p = put(p, ",file=");
            p = putDecimal(p, static_cast<uint64_t>(fileId[n.file]));
            p = put(p, ",line=");
            p = line.put(p);
            if (n.depth > 0) {
                p = put(p, ",type=2,count=");
                p = putDecimal(p, n.depth);
            }
            if (n.size > 0) {
                while (segments[segment].imageStart + segments[segment].size <= first) ++segment;
                p = put(p, ",span=");
                p = span.put(p);
                span.increment();
                for (size_t s = segment + 1; s < segments.size() && segments[s].imageStart < offset; ++s) {
                    // A line over many banks has many spans: room for each.
                    out.done(p);
                    p = out.room();
                    *p++ = '+';
                    p = span.put(p);
                    span.increment();
                }
            }
            *p++ = '\n';
            out.done(p);
        });
    }

    if (body.hasModule) {
        out.text("mod\tid=0,name=\"");
        out.text(body.files[0].name);
        out.text("\",file=0\n");
    }

    for (size_t s = 0; s < segments.size(); ++s) {
        out.text("seg\tid=");
        out.decimal(s);
        out.text(",name=\"BANK");
        char bank[8];
        std::snprintf(bank, sizeof bank, "%02X", static_cast<unsigned>(segments[s].start >> 16));
        out.text(bank, std::strlen(bank));
        out.text("\",start=");
        out.hex(segments[s].start, 6);
        out.text(",size=");
        out.hex(segments[s].size, 4);
        out.text(",addrsize=far,type=ro,oname=\"");
        out.text(body.outputText);
        out.text("\",ooffs=");
        out.decimal(uint64_t{body.imageOffset} + segments[s].imageStart);
        out.text("\n");
    }

    // Spans: each line's bytes, cut where a bank ends; then one for each
    // segment of the file's scope.
    DecimalCounter id;
    {
        uint32_t offset = 0;
        size_t segment = 0;
        uint64_t lastKey = ~uint64_t{0};
        uint32_t lastType = 0;
        notes.forEach([&](const NoteList::Line& n) {
            uint32_t first = offset;
            offset += n.size;
            if (fileId[n.file] < 0 || n.size == 0) return;
            while (segments[segment].imageStart + segments[segment].size <= first) ++segment;
            if (n.kind != kindCode && typeKey(n.kind, n.size) != lastKey) {
                lastKey = typeKey(n.kind, n.size);
                lastType = n.size < smallTypeSizes ? (*body.smallTypeIds)[smallTypeKey(lastKey)] - 1
                                                   : body.typeIds->at(lastKey);
            }
            for (size_t s = segment; s < segments.size() && segments[s].imageStart < offset; ++s) {
                uint32_t from = first > segments[s].imageStart ? first : segments[s].imageStart;
                uint32_t segmentEnd = segments[s].imageStart + segments[s].size;
                uint32_t to = offset < segmentEnd ? offset : segmentEnd;
                char* p = out.room();
                p = put(p, "span\tid=");
                p = id.put(p);
                id.increment();
                p = put(p, ",seg=");
                p = putDecimal(p, s);
                p = put(p, ",start=");
                p = putDecimal(p, from - segments[s].imageStart);
                p = put(p, ",size=");
                p = putDecimal(p, to - from);
                if (n.kind != kindCode) {
                    p = put(p, ",type=");
                    p = putDecimal(p, lastType);
                }
                *p++ = '\n';
                out.done(p);
            }
        });
    }
    const uint64_t scopeSpanStart = id.value();
    if (body.hasModule) {
        for (size_t s = 0; s < body.scopeSegments; ++s) {
            uint64_t end = segments[s].imageStart + segments[s].size;
            out.text("span\tid=");
            out.decimal(id.value());
            id.increment();
            out.text(",seg=");
            out.decimal(s);
            out.text(",start=0,size=");
            out.decimal((body.placed < end ? body.placed : end) - segments[s].imageStart);
            out.text("\n");
        }
        out.text("scope\tid=0,name=\"\",mod=0");
        if (body.placed > 0) {
            out.text(",size=");
            out.decimal(body.placed);
            out.text(",span=");
            for (size_t s = 0; s < body.scopeSegments; ++s) {
                if (s > 0) out.text("+");
                out.decimal(scopeSpanStart + s);
            }
        }
        out.text("\n");
    }
    out.flush();
    body.written = out.written();
}

// True when the run's address space or data size is limited.
bool memoryIsLimited() {
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit limit;
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
    }
    return false;
}

// The thread's whole job: the body, and what it throws kept for the pass's
// thread, which finishes the file.
void writeBodyCatching(DebugBody* body) {
    try {
        writeBody(*body);
    } catch (...) {
        body->failure = std::current_exception();
    }
    body->done = true;
}

// The symbols, in the order they were defined (a local one, "scope@name",
// under the symbol it belongs to), then the types: written once pass 2 has
// entered the equ names.
void writeSymbolsAndTypes(const DebugBody& body, const SymbolTable& symbols) {
    const int16_t numberSymbols = symbols.size();
    TextOut out(body.file);
    const std::vector<Definition>& definitions = *body.definitions;
    if (body.hasModule) {
        std::unordered_map<std::string_view, size_t> definedOn;  // name -> index of definitions
        definedOn.reserve(definitions.size());
        for (size_t d = 0; d < definitions.size(); ++d) definedOn.emplace(definitions[d].name, d);
        std::unordered_map<std::string_view, uint32_t> symbolIds;
        symbolIds.reserve(static_cast<size_t>(numberSymbols));
        for (int16_t i = 0; i < numberSymbols; ++i) symbolIds.emplace(symbols[i].name, static_cast<uint32_t>(i));
        const uint32_t firstBank = body.segments.empty() ? 0 : body.segments[0].start >> 16;
        // One symbol: `name` as the table knows it, shown as `shown`, under
        // the symbol `parent` (-1: in the file's scope).
        auto writeSymbol = [&](uint32_t id, std::string_view name, std::string_view shown, int64_t parent, bool isEqu,
                               uint32_t value) {
            auto defined = definedOn.find(name);
            int64_t line = defined != definedOn.end() ? body.definitionLine[defined->second] : -1;
            out.text("sym\tid=");
            out.decimal(id);
            out.text(",name=\"");
            out.text(shown.data(), shown.size());
            out.text("\",addrsize=");
            const char* addressSize = isEqu ? addressSizeOf(value) : "far";
            out.text(addressSize, std::strlen(addressSize));
            if (!isEqu && defined != definedOn.end() && body.definitionSize[defined->second] > 0) {
                out.text(",size=");
                out.decimal(body.definitionSize[defined->second]);
            }
            if (parent >= 0) {
                out.text(",parent=");
                out.decimal(static_cast<uint64_t>(parent));
            } else {
                out.text(",scope=0");
            }
            if (line >= 0) {
                out.text(",def=");
                out.decimal(static_cast<uint64_t>(line));
            }
            out.text(",val=");
            out.hex(value, 1);
            // The segments are the banks from org's on, one each.
            const size_t s = (value >> 16) - firstBank;
            if (!isEqu && (value >> 16) >= firstBank && s < body.segments.size() &&
                value >= body.segments[s].start && value - body.segments[s].start < body.segments[s].size) {
                out.text(",seg=");
                out.decimal(s);
            }
            out.text(isEqu ? ",type=equ\n" : ",type=lab\n");
        };
        for (int16_t i = 0; i < numberSymbols; ++i) {
            const SymbolNode& node = symbols[i];
            writeSymbol(static_cast<uint32_t>(i), node.name, node.name, -1, node.isEqu,
                        static_cast<uint32_t>(node.value));
        }
        // The local labels, "@name" under the label of their scope, as ld65
        // gives its cheap local labels.
        for (int32_t i = 0; i < symbols.localCount(); ++i) {
            std::string_view name = symbols.localName(i);
            size_t at = name.find('@');
            auto parent = symbolIds.find(name.substr(0, at));
            writeSymbol(static_cast<uint32_t>(numberSymbols) + static_cast<uint32_t>(i), name, name.substr(at),
                        parent != symbolIds.end() ? int64_t{parent->second} : -1, false,
                        static_cast<uint32_t>(symbols.localValue(i)));
        }
    }
    for (size_t i = 0; i < body.types->size(); ++i) {
        out.text("type\tid=");
        out.decimal(i);
        out.text(",val=\"");
        out.text((*body.types)[i]);
        out.text("\"\n");
    }
    out.flush();
    if (!out.written()) throw std::system_error(errno, std::generic_category());
}

// The file being written while pass 2 runs: its temporary name, the body's
// job and the thread doing it (null when it is done where it is finished).
// The thread is held by a pointer, so that no ending of the program meets
// it still running in a destructor.
struct DebugText {
    bool started = false;
    int openError = 0;  // the system's reason the temporary file could not be made
    std::string temporaryName;
    DebugBody body;
    std::thread* writer = nullptr;
};

// The module's state: the notes of the run under way and the file being
// written.
struct DebugFileState {
    bool linesNoted = false;  // debugLinesNoted()
    DebugNotes notesKept;
    DebugText textInProgress;
};
DebugFileState debug;

// The index of `path` among the files read (noting it if it is not yet).
uint32_t fileIndexOf(const std::string& path) {
    auto found = debug.notesKept.fileIndex.find(path);
    if (found != debug.notesKept.fileIndex.end()) return found->second;
    addDependency(path);
    const std::vector<std::string>& paths = dependencyNames();
    uint32_t index = static_cast<uint32_t>(paths.size() - 1);
    while (index > 0 && paths[index] != path) --index;
    debug.notesKept.fileIndex.emplace(path, index);
    return index;
}

// Waits for the body's thread, if one runs.
void joinWriter() {
    if (!debug.textInProgress.writer) return;
    debug.textInProgress.writer->join();
    delete debug.textInProgress.writer;
    debug.textInProgress.writer = nullptr;
}

void debugFileWarning(const Options& options, bool opening, int systemError) {
    std::printf(opening ? "Warning: unable to open debug file\n" : "Warning: unable to write debug file\n");
    if (options.explainErrors)
        explainFileProblem(false, opening ? "unable to open debug file" : "unable to write debug file",
                           options.debugFilename, systemError);
}

}  // namespace

bool debugLinesNoted() { return debug.linesNoted; }

void resetDebugFile() {
    discardDebugText();
    debug.linesNoted = false;
    debug.notesKept = DebugNotes();
}

void startDebugLines(const Options& options) {
    debug.notesKept = DebugNotes();
    debug.notesKept.debugFilename = options.debugFilename;
    debug.notesKept.explainErrors = options.explainErrors;
    const std::vector<std::string>& paths = dependencyNames();
    for (size_t i = 0; i < paths.size(); ++i) debug.notesKept.fileIndex.emplace(paths[i], static_cast<uint32_t>(i));
    debug.linesNoted = true;
}

DebugPlace currentDebugPlace() {
    if (!debug.notesKept.fileKnown || debug.notesKept.includeChanges != includeChanges()) {
        debug.notesKept.file = fileIndexOf(includingFile());
        debug.notesKept.includeChanges = includeChanges();
        debug.notesKept.fileKnown = true;
    }
    // A line of a body stands at its body's place, marked with the
    // expansions around it; a line of a file (one included inside an
    // expansion too) is a plain line.
    const int depth = inExpansion() ? macroDepth() + repetitionDepth() : 0;
    return {debug.notesKept.file, currentLineNumber(), static_cast<uint8_t>(depth < 255 ? depth : 255)};
}

namespace {

// Pass 1: gives data of `kind` and `size` its type, if it has none yet.
void noteType(ByteKind kind, uint32_t size) {
    DebugNotes& k = debug.notesKept;
    const uint64_t key = typeKey(kind, size);
    const uint32_t smallKey = smallTypeKey(key);
    if (size < smallTypeSizes) {
        if (k.smallTypeIds.empty()) k.smallTypeIds.assign(smallTypeSizes * 8, 0);
        if (k.smallTypeIds[smallKey] != 0) return;
    }
    if (k.typeIds.emplace(key, static_cast<uint32_t>(k.types.size())).second) k.types.push_back(typeText(kind, size));
    if (size < smallTypeSizes) k.smallTypeIds[smallKey] = k.typeIds[key] + 1;
}

// Pass 2: the line is the one pass 1 noted in its place, or the notes do
// not describe this build.
void checkDebugLine(DebugPlace place, uint32_t size, ByteKind kind, const char* label, size_t labelLength) {
    DebugNotes& k = debug.notesKept;
    bool same = k.checked < k.notes.count() && k.notes.matches(k.checked, static_cast<uint32_t>(place.line), size, kind);
    if (same && labelLength > 0)
        same = k.definitionsChecked < k.definitions.size() && k.definitions[k.definitionsChecked].note == k.checked &&
               k.definitions[k.definitionsChecked++].name.compare(0, std::string::npos, label, labelLength) == 0;
    k.agrees = k.agrees && same;
    ++k.checked;
}

}  // namespace

void noteDebugLine(int16_t assemblyPass, DebugPlace place, int32_t pcBefore, int32_t pcAfter, int16_t pseudoOpCode,
                   const char* label, int16_t labelLength, const std::string* localScope) {
    // Most lines stay in their bank, where the bytes are the difference.
    uint32_t size = pcAfter == pcBefore || pcBefore < 0                  ? 0
                    : ((static_cast<uint32_t>(pcBefore) ^ static_cast<uint32_t>(pcAfter)) >> 16) == 0
                        ? static_cast<uint32_t>(pcAfter - pcBefore)
                        : static_cast<uint32_t>(imageBytesBetween(pcBefore, pcAfter));
    bool defines = labelLength > 0;
    if (size == 0 && !defines) return;
    const ByteKind kind = kindOf(pseudoOpCode);
    // A local label by its name in the table.
    std::string localName;
    if (defines && localScope) {
        localName = *localScope + "@" + std::string(label, static_cast<size_t>(labelLength));
        label = localName.c_str();
        labelLength = static_cast<int16_t>(localName.size());
    }
    if (assemblyPass == 2) {
        checkDebugLine(place, size, kind, label, static_cast<size_t>(labelLength));
        return;
    }
    debug.notesKept.notes.add(place.file, place.line, size, kind, place.depth);
    if (debug.notesKept.linesOfFile.size() <= place.file) {
        debug.notesKept.linesOfFile.resize(place.file + 1, 0);
        debug.notesKept.spansOfFile.resize(place.file + 1, 0);
    }
    ++debug.notesKept.linesOfFile[place.file];
    if (size > 0) {
        // A span for each bank the bytes are in: the first bank holds the
        // image from org to its end, every later one 32 KB.
        const uint64_t firstRoom = 0x10000u - (static_cast<uint32_t>(run.orgAddress) & 0xFFFF);
        auto segmentOf = [firstRoom](uint64_t offset) {
            return offset < firstRoom ? 0 : 1 + (offset - firstRoom) / bankSize;
        };
        const uint64_t first = debug.notesKept.placed;
        debug.notesKept.spansOfFile[place.file] += static_cast<uint32_t>(segmentOf(first + size - 1) - segmentOf(first) + 1);
        debug.notesKept.placed += size;
        if (kind != kindCode) noteType(kind, size);
    }
    if (defines) {
        debug.notesKept.definitions.push_back({std::string(label, static_cast<size_t>(labelLength)),
                                         debug.notesKept.notes.count() - 1});
        const PseudoOperation* op = pseudoOperationOf(pseudoOpCode);
        if (op && op->label == labelIsTheName) ++debug.notesKept.valueNames;
    }
    if (debug.notesKept.explainErrors) {
        const std::string& path = dependencyNames()[place.file];
        if (debug.notesKept.unnameableWarned.size() <= place.file) debug.notesKept.unnameableWarned.resize(place.file + 1, false);
        if (!debug.notesKept.unnameableWarned[place.file] && !nameableInDebugFile(nameFromDebugFolder(path, debug.notesKept.debugFilename))) {
            debug.notesKept.unnameableWarned[place.file] = true;
            explainUnnamedDebugLine(path);
        }
    }
}

bool nameableInDebugFile(const std::string& name) { return name.find_first_of("\"\n\r") == std::string::npos; }

void startDebugText(const Options& options, const SymbolTable& symbols, const std::string& outputName,
                    uint32_t imageOffset, bool filled) {
    discardDebugText();
    DebugText& t = debug.textInProgress;
    DebugBody& body = t.body;
    body = DebugBody();
    t.started = true;
    const DebugNotes& k = debug.notesKept;
    body.notes = &k.notes;
    body.definitions = &k.definitions;
    body.types = &k.types;
    body.typeIds = &k.typeIds;
    body.smallTypeIds = &k.smallTypeIds;
    body.imageOffset = imageOffset;
    body.placed = k.placed;

    // With whole banks the image runs on to the end of the bank of its last byte.
    uint32_t imageSize = static_cast<uint32_t>(k.placed);
    if (filled && run.orgAddress >= 0) {
        uint32_t intoBank = (static_cast<uint32_t>(run.orgAddress & 0x7FFF) + imageSize) % bankSize;
        if (intoBank != 0) imageSize += bankSize - intoBank;
    }
    if (run.orgAddress >= 0) body.segments = segmentsOf(run.orgAddress, imageSize);
    while (body.scopeSegments < body.segments.size() && body.segments[body.scopeSegments].imageStart < k.placed)
        ++body.scopeSegments;

    // The files, each with its record, or none when its name cannot be
    // written; the lines and spans of those that have one.
    const std::vector<std::string>& paths = dependencyNames();
    body.fileId.assign(paths.size(), -1);
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string name = nameFromDebugFolder(paths[i], debug.notesKept.debugFilename);
        if (!nameableInDebugFile(name)) continue;
        struct stat st;
        bool known = stat(paths[i].c_str(), &st) == 0;
        body.fileId[i] = static_cast<int64_t>(body.files.size());
        body.files.push_back({name, known ? static_cast<uint64_t>(st.st_size) : 0,
                              known ? static_cast<uint64_t>(st.st_mtime) : 0});
        if (i < k.linesOfFile.size()) {
            body.lineCount += k.linesOfFile[i];
            body.spanCount += k.spansOfFile[i];
        }
    }
    body.hasModule = !body.files.empty();
    if (body.hasModule) body.spanCount += static_cast<uint32_t>(body.scopeSegments);
    // The labels and local labels are in the table; the equ names come in
    // pass 2.
    body.symbolCount =
        body.hasModule ? static_cast<uint32_t>(symbols.size()) + k.valueNames + static_cast<uint32_t>(symbols.localCount())
                       : 0;

    // The output file's name, where it can stand, else with what cannot
    // stand in it replaced (the debuggers go by ooffs).
    body.outputText = nameFromDebugFolder(outputName, debug.notesKept.debugFilename);
    for (char& c : body.outputText)
        if (!nameableInDebugFile(std::string(1, c))) c = '_';

    // Never an input: the source may be named NAME.dbg, or be included.
    const std::string& debugFilename = options.debugFilename;
    if (debugFilename != options.sourceFilename && !isInputFile(debugFilename)) body.earlierFile = debugFilename;
    body.file = createBeside(debugFilename, t.temporaryName);
    if (!body.file) {
        t.openError = errno;
        return;
    }
    // On a thread of its own while pass 2 runs, where there is a processor
    // for it and room: a thread's stack takes address space that a limited
    // run (ulimit -v, ulimit -d) may need for the assembly. Else, or when no
    // thread can be had, when the file is finished.
    if (std::thread::hardware_concurrency() == 1 || memoryIsLimited()) return;
    try {
        t.writer = new std::thread(writeBodyCatching, &body);
    } catch (const std::system_error&) {
        t.writer = nullptr;
    }
}

void writeDebugFile(const Options& options, const SymbolTable& symbols) {
    DebugText& t = debug.textInProgress;
    debug.linesNoted = false;
    if (!t.started) return;
    joinWriter();
    t.started = false;
    DebugBody& body = t.body;
    if (!body.file) {
        debugFileWarning(options, true, t.openError);
        removeDebugFile(options);
        return;
    }
    int systemError = 0;
    try {
        if (!body.done) writeBodyCatching(&body);  // no thread did it
        if (body.failure) std::rethrow_exception(body.failure);
        // Pass 2 went through the lines pass 1 noted, and entered the equ
        // names counted: the text describes this build.
        const DebugNotes& k = debug.notesKept;
        bool agrees = k.agrees && k.checked == k.notes.count() &&
                      (!body.hasModule || body.symbolCount == static_cast<uint32_t>(symbols.size()) +
                                                                   static_cast<uint32_t>(symbols.localCount()));
        if (agrees && body.written) writeSymbolsAndTypes(body, symbols);
        else body.written = false;
    } catch (const std::system_error& e) {
        systemError = e.code().value();
        body.written = false;
    } catch (...) {
        discardBeside(body.file, t.temporaryName);
        body.file = nullptr;
        throw;
    }
    // Not forced to the disk before the rename, as the ROM image is: the
    // debug file of a big program is many times its size, and after a power
    // cut a debugger that finds it empty costs a build, not a wrong ROM.
    PlaceResult placed =
        putInPlace(body.file, body.written, false, t.temporaryName, options.debugFilename, &systemError);
    body.file = nullptr;
    if (placed != PlaceResult::placed) {
        debugFileWarning(options, placed == PlaceResult::renameFailed, systemError);
        removeDebugFile(options);
    }
    debug.notesKept = DebugNotes();
}

void discardDebugText() {
    DebugText& t = debug.textInProgress;
    joinWriter();
    if (t.body.file) discardBeside(t.body.file, t.temporaryName);
    t.body.file = nullptr;
    t.started = false;
}

void removeDebugFile(const Options& options) {
    // Nothing allocated, released or waited for here: the last exit for
    // want of memory calls it too.
    debug.linesNoted = false;
    const std::string& name = options.debugFilename;
    if (name != options.sourceFilename && !isInputFile(name)) unlink(name.c_str());
}
