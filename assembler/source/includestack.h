// INCLUDESTACK: the include stack. Owns the files being read below the main
// source (the innermost last), what each include line wrote and opened, and
// where each including file stopped; sourceFilePtr and lineNumber always
// belong to the innermost file. The pass resets it, the "include" handler
// pushes, the end of an included file pops, and the error reports ask it
// for the place of the current line.
#pragma once

#include <cstdint>
#include <string>

#include "core/runstate.h"

constexpr int maxIncludeDepth = 8;

// Empties the stack at the start of a pass (what it held was closed by
// unwindIncludeFiles at the end of the pass before); `mainSource` is the
// name of the main source as the command line gave it.
void resetIncludeStack(const char* mainSource);

// Included files open below the main source: 0 while the main source is read.
int16_t includeDepth();

// True when one more include would pass maxIncludeDepth.
bool includeStackFull();

// Enters `file`, just opened from `path` for an include line that wrote
// `name`: the current file and line number are saved, `file` becomes
// sourceFilePtr and lineNumber starts again at 0 (the pass counts the
// include line itself before the first line of the new file). When memory
// runs out on the way (std::bad_alloc), nothing has changed.
void pushIncludeFile(SourceFile* file, const std::string& name, const std::string& path);

// End of an included file: closes it and returns to the including file and
// its saved line number.
void popIncludeFile();

// End of a pass: closes the saved handles of every level, deepest first.
// sourceFilePtr is left as it is (the driver closes it).
void unwindIncludeFiles();

// A number that changes whenever the file lines are read from changes (an
// include entered or left, a pass begun), so that whoever follows every line
// can tell cheaply when to ask includingFile() again.
uint32_t includeChanges();

// The path of the file that holds the line being read (the main source's
// name as given on the command line, or the innermost include's path).
std::string includingFile();

// Where the line being handled stands, as the reports give it. While an
// include line is still being handled (the new file is entered but none of
// its lines read), that is the include line in the file that holds it.
struct LinePlace {
    const std::string* writtenName;  // the file's name as its include line wrote it; null for the main source
    std::string path;                // the path it was opened by (for the main source: its name)
    int32_t line;                    // line number in that file
};
LinePlace currentLinePlace();
