// LINESOURCES: the stack of line sources of a pass: where every line comes
// from. The main source is at the bottom, each included file above the file
// whose include line entered it; a macro body or a repeat would be one more
// kind of source on the same stack. Each source owns the place of its lines
// (its file, the names it was written and opened by, the number of the line
// being read), which the report line, the listing's places, the explanation
// and the debug file ask for. The pass starts it and reads its lines, the
// "include" handler pushes, the end of an included file pops.
#pragma once

#include <cstdint>
#include <string>

struct Scanner;
struct SourceFile;

constexpr int maxIncludeDepth = 8;

// Starts the stack of a pass with the main source `file`, by the name the
// command line gave it (what it held before was closed by unwindIncludeFiles
// at the end of the pass before). The first line read is line 1.
void startLineSources(SourceFile* file, const char* mainSource);

// Reads the next line of the source on top of the stack into `scanner`
// (getNextLine); false at the end of that source.
bool readNextLine(Scanner& scanner);

// The pass is done with the line just read: the next one read from the same
// source has the next number.
void advanceLine();

// Included files open above the main source: 0 while the main source is read.
int16_t includeDepth();

// True when one more include would pass maxIncludeDepth.
bool includeStackFull();

// Enters `file`, just opened from `path` for an include line that wrote
// `name`, on top of the stack; its line number starts at 0 (the pass counts
// the include line itself before the first line of the new file). When
// memory runs out on the way (std::bad_alloc), nothing has changed.
void pushIncludeFile(SourceFile* file, const std::string& name, const std::string& path);

// End of an included file: closes it; the source below it, with its line
// number as it was, is read on.
void popIncludeFile();

// End of a pass: closes every included file, the innermost first. The main
// source stays open (the driver closes it).
void unwindIncludeFiles();

// A number that changes whenever the source lines are read from changes (an
// include entered or left, a pass begun), so that whoever follows every line
// can tell cheaply when to ask includingFile() again.
uint32_t includeChanges();

// The path of the file that holds the line being read (the main source's
// name as given on the command line, or the innermost include's path).
std::string includingFile();

// The number of the line being read in the source on top of the stack.
int32_t currentLineNumber();

// Where the line being handled stands, as the reports give it. While an
// include line is still being handled (the new file is entered but none of
// its lines read), that is the include line in the file that holds it.
struct LinePlace {
    const std::string* writtenName;  // the file's name as its include line wrote it; null for the main source
    std::string path;                // the path it was opened by (for the main source: its name)
    int32_t line;                    // line number in that file
};
LinePlace currentLinePlace();
