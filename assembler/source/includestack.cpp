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

IncludeLevel levels[maxIncludeDepth];
int16_t depth = 0;
const char* mainSourceName = "";
uint32_t changes = 0;

}  // namespace

void resetIncludeStack(const char* mainSource) {
    depth = 0;
    mainSourceName = mainSource;
    ++changes;
}

int16_t includeDepth() { return depth; }

bool includeStackFull() { return depth >= maxIncludeDepth; }

void pushIncludeFile(SourceFile* file, const std::string& name, const std::string& path) {
    IncludeLevel& level = levels[depth];
    // The names first: when memory runs out for them, nothing has changed.
    level.writtenName = name;
    level.openedPath = path;
    level.includingFile = sourceFilePtr;
    level.savedLineNumber = lineNumber;
    ++depth;
    sourceFilePtr = file;
    lineNumber = 0;
    ++changes;
}

void popIncludeFile() {
    closeSourceFile(sourceFilePtr);
    --depth;
    sourceFilePtr = levels[depth].includingFile;
    lineNumber = levels[depth].savedLineNumber;
    ++changes;
}

uint32_t includeChanges() { return changes; }

void unwindIncludeFiles() {
    while (depth > 0) {
        --depth;
        closeSourceFile(levels[depth].includingFile);
        levels[depth].includingFile = nullptr;
    }
}

std::string includingFile() { return depth == 0 ? std::string(mainSourceName) : levels[depth - 1].openedPath; }

LinePlace currentLinePlace() {
    if (depth == 0) return {nullptr, mainSourceName, lineNumber};
    if (lineNumber > 0) return {&levels[depth - 1].writtenName, levels[depth - 1].openedPath, lineNumber};
    // The include line that opened the innermost file is still being handled.
    const IncludeLevel& opener = levels[depth - 1];
    if (depth == 1) return {nullptr, mainSourceName, opener.savedLineNumber};
    return {&levels[depth - 2].writtenName, levels[depth - 2].openedPath, opener.savedLineNumber};
}
