#include "output/debugfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "core/options.h"
#include "core/runstate.h"
#include "explain/explain.h"
#include "pseudo/pseudoops.h"
#include "output/dependencies.h"
#include "output/filebeside.h"
#include "pseudo/padding.h"
#include "source/includestack.h"
#include "source/inputfiles.h"
#include "symbols/symboltable.h"

bool debugLinesNoted = false;

namespace {

constexpr uint32_t bankSize = 0x8000;

// What the bytes of a line are, for the type its span carries: the items of
// constant data, or bytes with no items (incbin, pad). Code has no type.
enum ByteKind : uint8_t { kindCode, kindBytes, kindWords, kindLongs, kindFill };

// One line kept for the file. The lines that place bytes follow one another
// in the image without a gap (every image byte is some line's), so a line's
// first byte is where the one before it ended and only its size is kept.
struct LineNote {
    DebugPlace place;
    uint32_t size;      // image bytes the line placed
    uint8_t kind;       // ByteKind
    uint8_t depth = 0;  // macro expansions the line stands in; 0 for a line of its file
};

// A name defined on a kept line.
struct Definition {
    std::string name;
    uint32_t note;  // index in notes
};

// Everything pass 2 keeps for the file, and the file being read.
struct DebugNotes {
    std::vector<LineNote> notes;
    std::vector<Definition> definitions;
    std::unordered_map<std::string, uint32_t> fileIndex;  // path as read -> index of dependencyNames()
    uint32_t includeChanges = 0;  // includeChanges() when `file` was looked up
    uint32_t file = 0;
    bool fileKnown = false;
    std::vector<bool> unnameableWarned;
    std::string debugFilename;  // the run's, from startDebugLines on
    bool explainErrors = false;
};
DebugNotes notesKept;

ByteKind kindOf(int16_t pseudoOpCode) {
    switch (pseudoOpCode) {
    case pseudoConstantBytes: return kindBytes;
    case pseudoConstantWords: return kindWords;
    case pseudoConstantLongs: return kindLongs;
    case pseudoNone: return kindCode;
    default: return kindFill;
    }
}

// The index of `path` among the files read, noting it when pass 1 did not.
uint32_t fileIndexOf(const std::string& path) {
    auto found = notesKept.fileIndex.find(path);
    if (found != notesKept.fileIndex.end()) return found->second;
    addDependency(path);
    uint32_t index = static_cast<uint32_t>(dependencyNames().size() - 1);
    notesKept.fileIndex.emplace(path, index);
    return index;
}

// --- the text ------------------------------------------------------------

// The file's text, gathered in a block and written out whenever it fills.
class TextOut {
public:
    explicit TextOut(std::FILE* file) : file_(file) {}
    ~TextOut() { flush(); }
    void text(const char* s, size_t n) {
        if (n > sizeof block_ - fill_) {
            flush();
            if (n > sizeof block_) {
                written_ = written_ && std::fwrite(s, 1, n, file_) == n;
                return;
            }
        }
        std::memcpy(block_ + fill_, s, n);
        fill_ += n;
    }
    template <size_t N>
    void text(const char (&s)[N]) { text(s, N - 1); }
    void text(const std::string& s) { text(s.data(), s.size()); }
    void decimal(uint64_t value) {
        char digits[24];
        char* end = digits + sizeof digits;
        char* p = end;
        do {
            *--p = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        text(p, static_cast<size_t>(end - p));
    }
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
        if (fill_ > 0) written_ = written_ && std::fwrite(block_, 1, fill_, file_) == fill_;
        fill_ = 0;
    }
    bool written() const { return written_; }

private:
    std::FILE* file_;
    char block_[1 << 16];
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
// debug file (and so of the ROM), with "/" between folders.
std::string nameFromDebugFolder(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path folderName = fs::path(notesKept.debugFilename).parent_path();
    if (folderName.empty()) folderName = ".";
    fs::path folder = fs::absolute(folderName, error).lexically_normal();
    if (error) return path;
    fs::path file = fs::absolute(fs::path(path), error).lexically_normal();
    if (error) return path;
    fs::path relative = file.lexically_relative(folder);
    return relative.empty() ? file.generic_string() : relative.generic_string();
}

// The file's text: the records in the order the linker writes them.
struct FileRecord {
    std::string name;
    uint64_t size;
    uint64_t mtime;
};

void writeText(TextOut& out, const SymbolTable& symbols, const std::string& outputName, uint32_t imageOffset,
               bool filled) {
    const std::vector<LineNote>& notes = notesKept.notes;
    uint64_t placed = 0;
    for (const LineNote& n : notes) placed += n.size;
    // With whole banks the image runs on to the end of the bank of its last byte.
    uint32_t imageSize = static_cast<uint32_t>(placed);
    if (filled && run.orgAddress >= 0) {
        uint32_t intoBank = (static_cast<uint32_t>(run.orgAddress & 0x7FFF) + imageSize) % bankSize;
        if (intoBank != 0) imageSize += bankSize - intoBank;
    }
    std::vector<Segment> segments =
        run.orgAddress >= 0 ? segmentsOf(run.orgAddress, imageSize) : std::vector<Segment>();

    // The files, each with its id, or none when its name cannot be written.
    const std::vector<std::string>& paths = dependencyNames();
    std::vector<FileRecord> files;
    std::vector<int64_t> fileId(paths.size(), -1);
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string name = nameFromDebugFolder(paths[i]);
        if (!nameableInDebugFile(name)) continue;
        struct stat st;
        bool known = stat(paths[i].c_str(), &st) == 0;
        fileId[i] = static_cast<int64_t>(files.size());
        files.push_back({name, known ? static_cast<uint64_t>(st.st_size) : 0,
                         known ? static_cast<uint64_t>(st.st_mtime) : 0});
    }

    // Spans: each line's bytes, cut where a bank ends; then one for each
    // segment, the file's scope. Types: one for each kind and count of data.
    uint32_t spanCount = 0;
    uint32_t lineCount = 0;
    std::vector<uint32_t> noteType(notes.size(), 0);  // type id + 1; 0: none
    std::vector<std::string> types;
    std::unordered_map<std::string, uint32_t> typeIds;
    {
        uint32_t offset = 0;
        size_t segment = 0;
        for (size_t i = 0; i < notes.size(); ++i) {
            const LineNote& n = notes[i];
            uint32_t first = offset;
            offset += n.size;
            if (fileId[n.place.file] < 0) continue;
            ++lineCount;
            if (n.size == 0) continue;
            while (segments[segment].imageStart + segments[segment].size <= first) ++segment;
            for (size_t s = segment; s < segments.size() && segments[s].imageStart < offset; ++s) ++spanCount;
            if (n.kind == kindCode) continue;
            std::string type = typeText(n.kind, n.size);
            auto found = typeIds.emplace(type, static_cast<uint32_t>(types.size()));
            if (found.second) types.push_back(type);
            noteType[i] = found.first->second + 1;
        }
    }
    // The file's scope: the placed bytes in each segment (the fill of a
    // ROM image is no line's).
    const bool hasModule = !files.empty();
    const uint32_t scopeSpanStart = spanCount;
    size_t scopeSegments = 0;
    while (scopeSegments < segments.size() && segments[scopeSegments].imageStart < placed) ++scopeSegments;
    if (hasModule) spanCount += static_cast<uint32_t>(scopeSegments);
    const uint32_t symbolCount = hasModule ? static_cast<uint32_t>(symbols.size()) : 0;

    out.text("version\tmajor=2,minor=0\ninfo\tcsym=0,file=");
    out.decimal(files.size());
    out.text(",lib=0,line=");
    out.decimal(lineCount);
    out.text(",mod=");
    out.decimal(hasModule ? 1 : 0);
    out.text(",scope=");
    out.decimal(hasModule ? 1 : 0);
    out.text(",seg=");
    out.decimal(segments.size());
    out.text(",span=");
    out.decimal(spanCount);
    out.text(",sym=");
    out.decimal(symbolCount);
    out.text(",type=");
    out.decimal(types.size());
    out.text("\n");

    for (size_t i = 0; i < files.size(); ++i) {
        out.text("file\tid=");
        out.decimal(i);
        out.text(",name=\"");
        out.text(files[i].name);
        out.text("\",size=");
        out.decimal(files[i].size);
        out.text(",mtime=");
        out.hex(files[i].mtime, 8);
        out.text(",mod=0\n");
    }

    // Lines, numbered in the order they were read; the line ids of the
    // notes for the symbols' definitions.
    std::vector<int64_t> noteLine(notes.size(), -1);
    {
        uint32_t id = 0;
        uint32_t span = 0;
        uint32_t offset = 0;
        size_t segment = 0;
        for (size_t i = 0; i < notes.size(); ++i) {
            const LineNote& n = notes[i];
            uint32_t first = offset;
            offset += n.size;
            if (fileId[n.place.file] < 0) continue;
            noteLine[i] = id;
            out.text("line\tid=");
            out.decimal(id++);
            out.text(",file=");
            out.decimal(static_cast<uint64_t>(fileId[n.place.file]));
            out.text(",line=");
            out.decimal(static_cast<uint32_t>(n.place.line));
            if (n.depth > 0) {
                out.text(",type=2,count=");
                out.decimal(n.depth);
            }
            if (n.size > 0) {
                while (segments[segment].imageStart + segments[segment].size <= first) ++segment;
                out.text(",span=");
                out.decimal(span++);
                for (size_t s = segment + 1; s < segments.size() && segments[s].imageStart < offset; ++s) {
                    out.text("+");
                    out.decimal(span++);
                }
            }
            out.text("\n");
        }
    }

    if (hasModule) {
        out.text("mod\tid=0,name=\"");
        out.text(files[0].name);
        out.text("\",file=0\n");
    }

    // The output file's name, where it can stand, else with what cannot
    // stand in it replaced (the debuggers go by ooffs).
    std::string outputText = nameFromDebugFolder(outputName);
    for (char& c : outputText)
        if (!nameableInDebugFile(std::string(1, c))) c = '_';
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
        out.text(outputText);
        out.text("\",ooffs=");
        out.decimal(uint64_t{imageOffset} + segments[s].imageStart);
        out.text("\n");
    }

    {
        uint32_t id = 0;
        uint32_t offset = 0;
        size_t segment = 0;
        for (size_t i = 0; i < notes.size(); ++i) {
            const LineNote& n = notes[i];
            uint32_t first = offset;
            offset += n.size;
            if (fileId[n.place.file] < 0 || n.size == 0) continue;
            while (segments[segment].imageStart + segments[segment].size <= first) ++segment;
            for (size_t s = segment; s < segments.size() && segments[s].imageStart < offset; ++s) {
                uint32_t from = first > segments[s].imageStart ? first : segments[s].imageStart;
                uint32_t segmentEnd = segments[s].imageStart + segments[s].size;
                uint32_t to = offset < segmentEnd ? offset : segmentEnd;
                out.text("span\tid=");
                out.decimal(id++);
                out.text(",seg=");
                out.decimal(s);
                out.text(",start=");
                out.decimal(from - segments[s].imageStart);
                out.text(",size=");
                out.decimal(to - from);
                if (noteType[i] != 0) {
                    out.text(",type=");
                    out.decimal(noteType[i] - 1);
                }
                out.text("\n");
            }
        }
        if (hasModule)
            for (size_t s = 0; s < scopeSegments; ++s) {
                uint64_t end = segments[s].imageStart + segments[s].size;
                out.text("span\tid=");
                out.decimal(id++);
                out.text(",seg=");
                out.decimal(s);
                out.text(",start=0,size=");
                out.decimal((placed < end ? placed : end) - segments[s].imageStart);
                out.text("\n");
            }
    }

    if (!hasModule) return;
    out.text("scope\tid=0,name=\"\",mod=0");
    if (placed > 0) {
        out.text(",size=");
        out.decimal(placed);
        out.text(",span=");
        for (size_t s = 0; s < scopeSegments; ++s) {
            if (s > 0) out.text("+");
            out.decimal(scopeSpanStart + s);
        }
    }
    out.text("\n");

    // Symbols in the order they were defined; a local one ("scope@name")
    // under the symbol it belongs to.
    std::unordered_map<std::string, uint32_t> definedOn;
    for (const Definition& d : notesKept.definitions) definedOn.emplace(d.name, d.note);
    std::unordered_map<std::string, uint32_t> symbolIds;
    for (int16_t i = 0; i < symbols.size(); ++i) symbolIds.emplace(symbols[i].name, static_cast<uint32_t>(i));
    for (int16_t i = 0; i < symbols.size(); ++i) {
        const SymbolNode& node = symbols[i];
        std::string name = node.name;
        const char* at = std::strchr(node.name, '@');
        auto parent = at && at != node.name ? symbolIds.find(std::string(node.name, at)) : symbolIds.end();
        if (parent != symbolIds.end()) name = at;
        uint32_t value = static_cast<uint32_t>(node.value);
        auto defined = definedOn.find(node.name);
        int64_t line = defined != definedOn.end() ? noteLine[defined->second] : -1;
        out.text("sym\tid=");
        out.decimal(static_cast<uint32_t>(i));
        out.text(",name=\"");
        out.text(name);
        out.text("\",addrsize=");
        const char* addressSize = node.isEqu ? addressSizeOf(value) : "far";
        out.text(addressSize, std::strlen(addressSize));
        if (!node.isEqu && defined != definedOn.end() && notes[defined->second].size > 0) {
            out.text(",size=");
            out.decimal(notes[defined->second].size);
        }
        if (parent != symbolIds.end()) {
            out.text(",parent=");
            out.decimal(parent->second);
        } else {
            out.text(",scope=0");
        }
        if (line >= 0) {
            out.text(",def=");
            out.decimal(static_cast<uint64_t>(line));
        }
        out.text(",val=");
        out.hex(value, 1);
        if (!node.isEqu)
            for (size_t s = 0; s < segments.size(); ++s)
                if (value >= segments[s].start && value - segments[s].start < segments[s].size) {
                    out.text(",seg=");
                    out.decimal(s);
                }
        out.text(node.isEqu ? ",type=equ\n" : ",type=lab\n");
    }

    for (size_t i = 0; i < types.size(); ++i) {
        out.text("type\tid=");
        out.decimal(i);
        out.text(",val=\"");
        out.text(types[i]);
        out.text("\"\n");
    }
}

void debugFileWarning(const Options& options, bool opening, int systemError) {
    std::printf(opening ? "Warning: unable to open debug file\n" : "Warning: unable to write debug file\n");
    if (options.explainErrors)
        explainFileProblem(false, opening ? "unable to open debug file" : "unable to write debug file",
                           options.debugFilename, systemError);
}

}  // namespace

void resetDebugFile() {
    debugLinesNoted = false;
    notesKept = DebugNotes();
}

void startDebugLines(const Options& options) {
    notesKept = DebugNotes();
    notesKept.debugFilename = options.debugFilename;
    notesKept.explainErrors = options.explainErrors;
    const std::vector<std::string>& paths = dependencyNames();
    for (size_t i = 0; i < paths.size(); ++i) notesKept.fileIndex.emplace(paths[i], static_cast<uint32_t>(i));
    debugLinesNoted = true;
}

DebugPlace currentDebugPlace() {
    if (!notesKept.fileKnown || notesKept.includeChanges != includeChanges()) {
        notesKept.file = fileIndexOf(includingFile());
        notesKept.includeChanges = includeChanges();
        notesKept.fileKnown = true;
    }
    return {notesKept.file, run.lineNumber};
}

void noteDebugLine(DebugPlace place, int32_t pcBefore, int32_t pcAfter, int16_t pseudoOpCode, const char* label,
                   int16_t labelLength) {
    uint32_t size = pcAfter == pcBefore || pcBefore < 0 ? 0 : static_cast<uint32_t>(imageBytesBetween(pcBefore, pcAfter));
    bool defines = labelLength > 0;
    if (size == 0 && !defines) return;
    notesKept.notes.push_back({place, size, kindOf(pseudoOpCode)});
    if (defines)
        notesKept.definitions.push_back({std::string(label, static_cast<size_t>(labelLength)),
                                         static_cast<uint32_t>(notesKept.notes.size() - 1)});
    if (notesKept.explainErrors) {
        const std::string& path = dependencyNames()[place.file];
        if (notesKept.unnameableWarned.size() <= place.file) notesKept.unnameableWarned.resize(place.file + 1, false);
        if (!notesKept.unnameableWarned[place.file] && !nameableInDebugFile(nameFromDebugFolder(path))) {
            notesKept.unnameableWarned[place.file] = true;
            explainUnnamedDebugLine(path);
        }
    }
}

bool nameableInDebugFile(const std::string& name) { return name.find_first_of("\"\n\r") == std::string::npos; }

void writeDebugFile(const Options& options, const SymbolTable& symbols, const std::string& outputName, uint32_t imageOffset, bool filled) {
    debugLinesNoted = false;
    std::string temporaryName;
    std::FILE* file = createBeside(options.debugFilename, temporaryName);
    if (!file) {
        debugFileWarning(options, true, errno);
        removeDebugFile(options);
        return;
    }
    bool written;
    try {
        TextOut out(file);
        writeText(out, symbols, outputName, imageOffset, filled);
        out.flush();
        written = out.written();
    } catch (const std::bad_alloc&) {
        discardBeside(file, temporaryName);
        throw;
    }
    int systemError = 0;
    PlaceResult placed = putInPlace(file, written, temporaryName, options.debugFilename, &systemError);
    if (placed != PlaceResult::placed) {
        debugFileWarning(options, placed == PlaceResult::renameFailed, systemError);
        removeDebugFile(options);
    }
    notesKept = DebugNotes();
}

void removeDebugFile(const Options& options) {
    // Nothing allocated or released here: the last exit for want of
    // memory calls it too.
    debugLinesNoted = false;
    const std::string& name = options.debugFilename;
    if (name != options.sourceFilename && !isInputFile(name)) unlink(name.c_str());
}
