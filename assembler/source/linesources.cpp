#include "source/linesources.h"

#include "source/scanner.h"

namespace {

// What a line can come from. Only files today.
enum class LineSourceKind : uint8_t { mainFile, includedFile };

// One source on the stack, and the place of its lines.
struct LineSource {
    LineSourceKind kind = LineSourceKind::mainFile;
    SourceFile* file = nullptr;
    std::string writtenName;  // as its include line wrote it ("" for the main source)
    std::string path;         // the path it was opened by (the main source: its name)
    int32_t line = 0;         // the number of the line being read; 0 before its first
};

// The sources of the pass under way: [0] the main source, [depth] the top.
struct LineSourceStack {
    LineSource sources[maxIncludeDepth + 1];
    int16_t depth = 0;
    uint32_t changes = 0;
    LineSource& top() { return sources[depth]; }
};
LineSourceStack stack;

}  // namespace

void startLineSources(SourceFile* file, const char* mainSource) {
    stack.depth = 0;
    LineSource& main = stack.sources[0];
    main.kind = LineSourceKind::mainFile;
    main.file = file;
    main.path = mainSource;
    main.line = 1;
    ++stack.changes;
}

bool readNextLine(Scanner& scanner) { return getNextLine(stack.top().file, scanner); }

void advanceLine() { ++stack.top().line; }

int16_t includeDepth() { return stack.depth; }

bool includeStackFull() { return stack.depth >= maxIncludeDepth; }

void pushIncludeFile(SourceFile* file, const std::string& name, const std::string& path) {
    LineSource& source = stack.sources[stack.depth + 1];
    // The names first: when memory runs out for them, nothing has changed.
    source.writtenName = name;
    source.path = path;
    source.kind = LineSourceKind::includedFile;
    source.file = file;
    source.line = 0;
    ++stack.depth;
    ++stack.changes;
}

void popIncludeFile() {
    closeSourceFile(stack.top().file);
    stack.top().file = nullptr;
    --stack.depth;
    ++stack.changes;
}

uint32_t includeChanges() { return stack.changes; }

void unwindIncludeFiles() {
    while (stack.depth > 0) popIncludeFile();
}

std::string includingFile() { return stack.top().path; }

int32_t currentLineNumber() { return stack.top().line; }

LinePlace currentLinePlace() {
    // The include line that opened the top file is still being handled: its
    // place is in the source below.
    const LineSource& source = stack.depth > 0 && stack.top().line == 0 ? stack.sources[stack.depth - 1] : stack.top();
    const std::string* written = source.kind == LineSourceKind::mainFile ? nullptr : &source.writtenName;
    return {written, source.path, source.line};
}
