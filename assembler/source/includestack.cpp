#include "source/includestack.h"

#include "source/scanner.h"

namespace {

// One level of the stack: an included file, entered from the include line at
// `savedLineNumber` of `includingFile`.
struct IncludeLevel {
    std::string writtenName;  // as the include line wrote it
    std::string openedPath;   // the path it was opened by
    SourceFile* includingFile = nullptr;
    int32_t savedLineNumber = 0;
};

// The included files of the pass under way.
struct IncludeStack {
    IncludeLevel levels[maxIncludeDepth];
    int16_t depth = 0;
    const char* mainSourceName = "";
    uint32_t changes = 0;
};
IncludeStack stack;

}  // namespace

void resetIncludeStack(const char* mainSource) {
    stack.depth = 0;
    stack.mainSourceName = mainSource;
    ++stack.changes;
}

int16_t includeDepth() { return stack.depth; }

bool includeStackFull() { return stack.depth >= maxIncludeDepth; }

void pushIncludeFile(SourceFile* file, const std::string& name, const std::string& path) {
    IncludeLevel& level = stack.levels[stack.depth];
    // The names first: when memory runs out for them, nothing has changed.
    level.writtenName = name;
    level.openedPath = path;
    level.includingFile = run.sourceFilePtr;
    level.savedLineNumber = run.lineNumber;
    ++stack.depth;
    run.sourceFilePtr = file;
    run.lineNumber = 0;
    ++stack.changes;
}

void popIncludeFile() {
    closeSourceFile(run.sourceFilePtr);
    --stack.depth;
    run.sourceFilePtr = stack.levels[stack.depth].includingFile;
    run.lineNumber = stack.levels[stack.depth].savedLineNumber;
    ++stack.changes;
}

uint32_t includeChanges() { return stack.changes; }

void unwindIncludeFiles() {
    while (stack.depth > 0) {
        --stack.depth;
        closeSourceFile(stack.levels[stack.depth].includingFile);
        stack.levels[stack.depth].includingFile = nullptr;
    }
}

std::string includingFile() {
    return stack.depth == 0 ? std::string(stack.mainSourceName) : stack.levels[stack.depth - 1].openedPath;
}

LinePlace currentLinePlace() {
    if (stack.depth == 0) return {nullptr, stack.mainSourceName, run.lineNumber};
    const IncludeLevel& innermost = stack.levels[stack.depth - 1];
    if (run.lineNumber > 0) return {&innermost.writtenName, innermost.openedPath, run.lineNumber};
    // The include line that opened the innermost file is still being handled.
    if (stack.depth == 1) return {nullptr, stack.mainSourceName, innermost.savedLineNumber};
    const IncludeLevel& holder = stack.levels[stack.depth - 2];
    return {&holder.writtenName, holder.openedPath, innermost.savedLineNumber};
}
