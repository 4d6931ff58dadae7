// DEBUGFILE: the debug file that debuggers read for source lines ("dbg":
// NAME.dbg, in the debug-info text of cc65's linker, which Mesen 2 loads
// beside the ROM): the files the assembly read, for every line that placed
// bytes where they are in the image, and every symbol with its value and
// the line that defines it. Pass 1 notes its lines; while pass 2 runs, and
// checks each line against those notes, the lines and spans are written
// under a temporary name; after a build without error the symbols follow
// and the file takes its name.
//
// The image is one segment per bank: a debugger finds a byte's place in the
// ROM from the segment's start in the output file (ooffs) plus the byte's
// place in its segment, and a label's from its value minus the segment's
// start address, which holds in LoROM only inside one bank.
//
// Macros and repeats: a line of an expansion is noted at its body's place,
// with the number of expansions and repeats it stands in (the file marks
// such a line "type=2,count=N", as ld65 does). Not yet: the call line with
// a span over all of the expansion's bytes, the one kind of note whose
// bytes would not follow the note before it.
#pragma once

#include <cstdint>
#include <string>

class SymbolTable;
struct Options;

// Where a line stands: the file it was read from (an index of
// dependencyNames()) and its line number there (1-based).
struct DebugPlace {
    uint32_t file;
    int32_t line;
    uint8_t depth = 0;  // the macro expansions and repeats it stands in (a line of a body: its body's place)
};

// The passes note their lines while this is true (the option says so).
bool debugLinesNoted();

// Forgets the notes of a run before; nothing is noted until startDebugLines.
void resetDebugFile();

// Start of pass 1 with "dbg": forgets the notes of a run before and starts
// noting.
void startDebugLines(const Options& options);

// The place of the line about to be handled. Taken before the line acts,
// since an include line enters its file as it does.
DebugPlace currentDebugPlace();

// A line that assembled: it stands at `place`, PC went from `pcBefore` to
// `pcAfter`, it is pseudo-operation `pseudoOpCode` (or none: an instruction
// or a line with no bytes) and defines the `labelLength` characters at
// `label` (0: none), a local label of the scope `localScope` when that is
// not null. Pass 1 keeps the lines that place bytes or define a name; pass 2
// checks that each comes out as pass 1 kept it.
void noteDebugLine(int16_t assemblyPass, DebugPlace place, int32_t pcBefore, int32_t pcAfter, int16_t pseudoOpCode,
                   const char* label, int16_t labelLength, const std::string* localScope = nullptr);

// True when a file name can stand in the debug file: its strings have no
// escapes, so a name with a double quote or a line end cannot.
bool nameableInDebugFile(const std::string& name);

// After a clean pass 1, whose labels are in `symbols`: starts writing the
// options' debug file for the image in
// `outputName` whose first byte stands at `imageOffset` there (512 behind a
// copier header, else 0), with whole banks when `filled`, under a temporary
// name beside it. Its lines and spans are written from what pass
// 1 kept, on a thread of its own while pass 2 runs where there is a
// processor for it.
void startDebugText(const Options& options, const SymbolTable& symbols, const std::string& outputName,
                    uint32_t imageOffset, bool filled);

// After a build without error: adds the symbols of `symbols` and renames
// the file into place. On failure prints "Warning: unable to open debug file\n" or
// "Warning: unable to write debug file\n" and leaves no debug file.
void writeDebugFile(const Options& options, const SymbolTable& symbols);

// After a failed build: stops the file begun and removes what it wrote.
void discardDebugText();

// Removes a debug file of an earlier run, so that a failed build leaves none
// that names lines of other bytes; a file that was read is left alone.
void removeDebugFile(const Options& options);
