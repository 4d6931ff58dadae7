// LINESOURCES: the stack of line sources of a pass: where every line comes
// from. The main source is at the bottom, each included file above the file
// whose include line entered it, and a macro's expansion or a repeat above
// the line that called or opened it. Each source owns the place of its lines
// (its file, the names it was written and opened by, the number of the line
// being read), which the report line, the listing's places, the explanation
// and the debug file ask for: a line of an expansion stands where its body
// line stands, and the calls around it are noted beside it. The pass starts
// it and reads its lines, the "include" handler, a macro call and a repeat
// push, the end of a source pops.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"

struct Scanner;
struct SourceFile;
struct BodyLines;

constexpr int maxIncludeDepth = 8;
// Repeats nested inside one another at the most.
constexpr int maxRepeatDepth = 32;
// Lines a pass may read from expansions and repeats: far more than the
// address space has room for bytes of, so that only a program of repeats
// that place nothing reaches it (and ends with an error, not after hours).
constexpr int64_t maxExpandedLines = int64_t{1} << 25;

// Starts the stack of a pass with the main source `file`, by the name the
// command line gave it (what it held before was closed by unwindLineSources
// at the end of the pass before). The first line read is line 1.
void startLineSources(SourceFile* file, const char* mainSource);

// Reads the next line of the source on top of the stack into `scanner`
// (getNextLine, or the next line of an expansion with its arguments put in);
// false at the end of that source (for a repeat: of one repetition). A
// line of an expansion that cannot be made leaves lineSourceFault() set (and
// an empty line in the scanner) until the next line is read.
bool readNextLine(Scanner& scanner);
ErrorCode lineSourceFault();
void clearLineSourceFault();
// What the fault is about (the parameter that does not exist), for its message.
const std::string& lineSourceFaultDetail();

// The pass is done with the line just read: the next one read from the same
// source has the next number.
void advanceLine();

// The sources above the main source: 0 while the main source is read.
int16_t sourceDepth();

// True when one more include would pass maxIncludeDepth included files.
bool includeStackFull();

// Enters `file`, just opened from `path` for an include line that wrote
// `name`, on top of the stack; its line number starts at 0 (the pass counts
// the include line itself before the first line of the new file). When
// memory runs out on the way (std::bad_alloc), nothing has changed.
void pushIncludeFile(SourceFile* file, const std::string& name, const std::string& path);

// Enters the expansion of macro `body` with `arguments` (one per
// parameter; taken, the vector is left holding other strings, whose room a
// caller may use again) for the line being read, whose macro name stands at
// `column` (from 1). `outerScope` is kept for the end of the expansion (the
// scope of the local labels around the call).
void pushMacroExpansion(std::shared_ptr<const BodyLines> body, std::vector<std::string>& arguments, long column,
                        const std::string& outerScope);

// Enters `count` repetitions (1 or more) of `body`, for the repeat opened
// at line `line` of the current source, column `column`.
void pushRepetition(std::shared_ptr<const BodyLines> body, int32_t count, int32_t line, long column);

// Macro expansions and repeats on the stack.
int macroDepth();
int repetitionDepth();

// True when the line being read comes from an expansion or a repeat.
bool inExpansion();

// The end of a source that is a repeat: starts its next repetition and
// returns true, or returns false when it was the last one (or the source is
// no repeat). When the repetitions so far show that the rest cannot fit in
// the address space, lineSourceFault() is then errRepeatPastAddressSpace.
bool nextRepetition();

// End of the source on top: closes an included file; the source below it,
// with its line number as it was, is read on. True for a macro expansion,
// whose kept scope is copied into *outerScope.
bool popLineSource(std::string* outerScope);

// End of a pass: leaves every source above the main source, the innermost
// first. The main source stays open (the driver closes it).
void unwindLineSources();

// A number that changes whenever the source lines are read from changes (an
// include, expansion or repeat entered or left, a pass begun), so that
// whoever follows every line can tell cheaply when to ask includingFile()
// again.
uint32_t includeChanges();

// The path of the file that holds the line being read (the main source's
// name as given on the command line, or the innermost include's path, or
// the file of the body of an expansion).
std::string includingFile();

// The number of the line being read in the source on top of the stack (of
// an expansion: its body line's number in its file).
int32_t currentLineNumber();

// Where the line being handled stands, as the reports give it. While an
// include line or a macro call is still being handled (the new source is
// entered but none of its lines read), that is the line that entered it.
struct LinePlace {
    const std::string* writtenName;  // the file's name as its include line wrote it; null for the main source
    std::string path;                // the path it was opened by (for the main source: its name)
    int32_t line;                    // line number in that file
};
LinePlace currentLinePlace();

// The expansions and repeats that the line being handled stands in, the
// innermost first: for each the line that called or opened it (a macro
// that calls itself from one line, once, with the number of times).
struct ExpansionNote {
    bool isMacro;                    // else a repeat
    std::string name;                // the macro's
    const std::string* writtenName;  // of the call line's file, as in LinePlace
    std::string path;
    int32_t line;
    long column;                     // of the macro's name or the directive, from 1
    int32_t repetition;              // a repeat's: which one (from 1) of how many
    int32_t repetitions;
    int32_t times;                   // the same call this many times over, one inside the other
};
std::vector<ExpansionNote> expansionNotes();
