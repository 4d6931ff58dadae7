#include "source/linesources.h"

#include <cstring>
#include <utility>

#include "core/runstate.h"
#include "source/macrotable.h"
#include "source/scanner.h"

namespace {

// What a line can come from.
enum class LineSourceKind : uint8_t { mainFile, includedFile, macroExpansion, repetition };

// The place of the line that called a macro or opened a repeat.
struct CallPlace {
    bool inMainSource = true;
    std::string writtenName;
    std::string path;
    uint64_t namesOf = 0;  // the entry of the source whose names these are (its `entry`)
    int32_t line = 0;
    long column = 1;
};

// One source on the stack, and the place of its lines.
struct LineSource {
    LineSourceKind kind = LineSourceKind::mainFile;
    SourceFile* file = nullptr;
    std::string writtenName;  // as its include line wrote it ("" for the main source)
    std::string path;         // the path it was opened by (the main source: its name)
    int32_t line = 0;         // the number of the line being read; 0 before its first

    // An expansion or a repeat: its body, the next line of it to read, the
    // line that entered it and the line being read, made here.
    std::shared_ptr<const BodyLines> body;
    std::vector<std::string> arguments;
    size_t next = 0;
    bool started = false;  // a line of it has been read
    int32_t repetition = 0, repetitions = 0;
    int32_t repetitionStart = 0;  // the program counter where the repetition began
    CallPlace call;
    std::string outerScope;
    uint64_t entry = 0;      // a number of its own for each time a source is entered
    uint64_t namesOf = 0;    // the id of the body whose names `path` and `writtenName` hold
    std::unique_ptr<char[]> buffer;

    bool isExpansion() const { return kind == LineSourceKind::macroExpansion || kind == LineSourceKind::repetition; }
};

// The sources of the pass under way: [0] the main source, the last the
// top. Each in a place of its own: entering a source moves none of the
// others, whose lines and names may still be in use. The sources left are
// kept for the next ones (their line buffers with them): a program of
// many macro calls enters and leaves one at every call. Nothing here is
// allocated before the first pass.
struct LineSourceStack {
    std::vector<std::unique_ptr<LineSource>> sources;
    std::vector<std::unique_ptr<LineSource>> spare;
    LineSource* top = nullptr;
    // The file of the top when it is one (not an expansion or a repeat),
    // else null: the source of most lines, one load away.
    SourceFile* topFile = nullptr;
    int includes = 0, macros = 0, repeats = 0;
    uint32_t changes = 0;
    int64_t expandedLines = 0;  // read from expansions in this pass
    std::string faultDetail;
    ErrorCode fault = success;  // of the line read last (lineSourceFault)
    uint64_t entries = 0;       // the sources entered so far (never reset): each one's `entry`
};
LineSourceStack stack;

// A line of an expansion that could not be made: the body's line as it
// stands, for the reports to show (it is not assembled).
void putBodyLine(LineSource& source, const std::string& text, Scanner& scanner) {
    const size_t n = text.size() < static_cast<size_t>(lineBufferSize - 1) ? text.size() : lineBufferSize - 1;
    std::memcpy(source.buffer.get(), text.data(), n);
    source.buffer[n] = '\0';
    scanner.lineBuffer = scanner.pointer = source.buffer.get();
}

// Where an image byte at `pc` stands in the image, from 0.
int64_t imageOffsetOf(int32_t pc) {
    const uint32_t p = static_cast<uint32_t>(pc);
    return int64_t{p >> 16} * 0x8000 + (p & 0xFFFF) - 0x8000;
}
constexpr int64_t imageEnd = int64_t{0x100} * 0x8000;  // behind bank $FF

#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool readExpansionLine(LineSource& source, Scanner& scanner) {
    const BodyLines& body = *source.body;
    if (source.next >= body.lines.size()) return false;
    const size_t index = source.next++;
    source.started = true;
    source.line = body.lineNumbers[index];
    stack.fault = success;
    if (++stack.expandedLines > maxExpandedLines) {
        stack.fault = errTooManyExpandedLines;
    } else if (run.PC >= 0 && imageOffsetOf(run.PC) > imageEnd) {
        stack.fault = source.kind == LineSourceKind::repetition ? errRepeatPastAddressSpace : errPastAddressSpace;
    } else if (source.kind == LineSourceKind::macroExpansion) {
        stack.fault =
            substituteArguments(body, index, source.arguments, source.buffer.get(), lineBufferSize, stack.faultDetail);
        if (stack.fault == success) {
            scanner.lineBuffer = scanner.pointer = source.buffer.get();
            return true;
        }
    } else {
        const std::string& text = body.lines[index];
        std::memcpy(source.buffer.get(), text.c_str(), text.size() + 1);
        scanner.lineBuffer = scanner.pointer = source.buffer.get();
        return true;
    }
    putBodyLine(source, body.lines[index], scanner);
    return true;
}

LineSource& pushSource(LineSourceKind kind) {
    // Room first: when memory runs out on the way, nothing has changed.
    stack.sources.reserve(stack.sources.size() + 1);
    if (stack.spare.empty()) {
        // The spare sources have room for every source there is, so that
        // leaving one never allocates.
        stack.spare.reserve(stack.sources.size() + 1);
        stack.spare.push_back(std::make_unique<LineSource>());
    }
    stack.sources.push_back(std::move(stack.spare.back()));
    stack.spare.pop_back();
    LineSource& source = *stack.sources.back();
    source.kind = kind;
    source.file = nullptr;
    source.line = 0;
    source.next = 0;
    source.started = false;
    source.repetition = source.repetitions = 0;
    source.entry = ++stack.entries;
    stack.top = &source;
    stack.topFile = nullptr;  // a file's source is given its file by the caller
    ++stack.changes;
    return source;
}

// The place of the line being read in this pass, of the source below the
// top one when that has read no line yet.
const LineSource& placeSource() {
    const size_t depth = stack.sources.size() - 1;
    const LineSource& top = *stack.top;
    const bool entered = top.isExpansion() ? !top.started : top.kind == LineSourceKind::includedFile && top.line == 0;
    return depth > 0 && entered ? *stack.sources[depth - 1] : top;
}

// The place of the line being read, in `place`, as an expansion names its
// call: the line of a file source, the body's line of an expansion. The
// strings are assigned: a source kept for reuse keeps their room.
void notePlace(const LineSource& s, long column, CallPlace& place) {
    place.inMainSource = s.kind == LineSourceKind::mainFile || (s.isExpansion() && s.body->inMainSource);
    // Most calls stand in the source of the call before: nothing to copy.
    if (place.namesOf != s.entry) {
        place.writtenName = s.isExpansion() ? s.body->writtenName : s.writtenName;
        place.path = s.path;
        place.namesOf = s.entry;
    }
    place.line = s.line;
    place.column = column;
}

void enterBody(LineSource& source, std::shared_ptr<const BodyLines> body) {
    if (source.namesOf != body->id) {
        source.path = body->path;
        source.writtenName = body->writtenName;
        source.namesOf = body->id;
    }
    source.body = std::move(body);
    if (!source.buffer) source.buffer.reset(new char[lineBufferSize + scanSlack]());
}

}  // namespace

void startLineSources(SourceFile* file, const char* mainSource) {
    while (!stack.sources.empty()) {
        stack.spare.push_back(std::move(stack.sources.back()));
        stack.sources.pop_back();
    }
    LineSource& main = pushSource(LineSourceKind::mainFile);
    main.file = file;
    stack.topFile = file;
    main.path = mainSource;
    main.namesOf = 0;
    main.writtenName.clear();
    main.line = 1;
    stack.includes = stack.macros = stack.repeats = 0;
    stack.expandedLines = 0;
    stack.fault = success;
}

bool readNextLine(Scanner& scanner) {
    if (SourceFile* file = stack.topFile) return getNextLine(file, scanner);
    return readExpansionLine(*stack.top, scanner);
}

ErrorCode lineSourceFault() { return stack.fault; }

void clearLineSourceFault() { stack.fault = success; }

const std::string& lineSourceFaultDetail() { return stack.faultDetail; }

void advanceLine() { ++stack.top->line; }

int16_t sourceDepth() { return static_cast<int16_t>(stack.sources.size() - 1); }

bool includeStackFull() { return stack.includes >= maxIncludeDepth; }

void pushIncludeFile(SourceFile* file, const std::string& name, const std::string& path) {
    // The names first: when memory runs out for them, nothing has changed.
    std::string written = name, opened = path;
    LineSource& source = pushSource(LineSourceKind::includedFile);
    source.writtenName = std::move(written);
    source.path = std::move(opened);
    source.namesOf = 0;  // the names are no body's
    source.file = file;
    stack.topFile = file;
    source.line = 0;
    ++stack.includes;
}

void pushMacroExpansion(std::shared_ptr<const BodyLines> body, std::vector<std::string>& arguments, long column,
                        const std::string& outerScope) {
    const LineSource& caller = placeSource();  // stays where it is while a source is entered
    LineSource& source = pushSource(LineSourceKind::macroExpansion);
    notePlace(caller, column, source.call);
    source.arguments.swap(arguments);
    source.outerScope.assign(outerScope);
    enterBody(source, std::move(body));
    ++stack.macros;
}

void pushRepetition(std::shared_ptr<const BodyLines> body, int32_t count, int32_t line, long column) {
    const LineSource& opener = placeSource();
    LineSource& source = pushSource(LineSourceKind::repetition);
    notePlace(opener, column, source.call);
    source.call.line = line;
    source.repetition = 1;
    source.repetitions = count;
    source.repetitionStart = run.PC;
    enterBody(source, std::move(body));
    ++stack.repeats;
}

int macroDepth() { return stack.macros; }
int repetitionDepth() { return stack.repeats; }

bool inExpansion() { return stack.top->isExpansion() && stack.top->started; }

bool nextRepetition() {
    LineSource& top = *stack.top;
    if (top.kind != LineSourceKind::repetition || top.repetition >= top.repetitions) return false;
    // Every repetition places the same bytes: when the rest cannot fit,
    // that is known now rather than after millions of lines.
    if (top.repetitionStart >= 0 && run.PC >= 0) {
        const int64_t size = imageOffsetOf(run.PC) - imageOffsetOf(top.repetitionStart);
        const int64_t left = top.repetitions - top.repetition;
        if (size > 0 && imageOffsetOf(run.PC) + size * left > imageEnd) {
            stack.fault = errRepeatPastAddressSpace;
            return false;
        }
    }
    ++top.repetition;
    top.repetitionStart = run.PC;
    top.next = 0;
    ++stack.changes;
    return true;
}

bool popLineSource(std::string* outerScope) {
    LineSource& top = *stack.top;
    bool macro = top.kind == LineSourceKind::macroExpansion;
    if (top.kind == LineSourceKind::includedFile) {
        closeSourceFile(top.file);
        --stack.includes;
    } else if (macro) {
        if (outerScope) outerScope->assign(top.outerScope);
        --stack.macros;
    } else if (top.kind == LineSourceKind::repetition) {
        --stack.repeats;
    }
    top.body.reset();
    // Kept for the next source (the vector has room: the source was on the
    // stack of the same size).
    stack.spare.push_back(std::move(stack.sources.back()));
    stack.sources.pop_back();
    stack.top = stack.sources.back().get();
    stack.topFile = stack.top->isExpansion() ? nullptr : stack.top->file;
    ++stack.changes;
    return macro;
}

uint32_t includeChanges() { return stack.changes; }

void unwindLineSources() {
    while (stack.sources.size() > 1) popLineSource(nullptr);
}

std::string includingFile() { return stack.top->path; }

int32_t currentLineNumber() { return stack.top->line; }

LinePlace currentLinePlace() {
    const LineSource& source = placeSource();
    const bool main = source.kind == LineSourceKind::mainFile || (source.isExpansion() && source.body->inMainSource);
    return {main ? nullptr : &source.writtenName, source.path, source.line};
}

std::vector<ExpansionNote> expansionNotes() {
    std::vector<ExpansionNote> notes;
    for (size_t i = stack.sources.size(); i-- > 0;) {
        const LineSource& s = *stack.sources[i];
        if (!s.isExpansion() || !s.started) continue;
        ExpansionNote n;
        n.isMacro = s.kind == LineSourceKind::macroExpansion;
        n.name = s.body->name;
        n.writtenName = s.call.inMainSource ? nullptr : &s.call.writtenName;
        n.path = s.call.path;
        n.line = s.call.line;
        n.column = s.call.column;
        n.repetition = s.repetition;
        n.repetitions = s.repetitions;
        n.times = 1;
        if (!notes.empty()) {
            ExpansionNote& last = notes.back();
            if (last.isMacro && n.isMacro && last.name == n.name && last.path == n.path && last.line == n.line &&
                last.column == n.column) {
                ++last.times;
                continue;
            }
        }
        notes.push_back(std::move(n));
    }
    return notes;
}
