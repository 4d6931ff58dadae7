// EXPLAIN: the diagnostics printer of the option "explain". Every error and
// warning of a run is also written to standard error in the form editors and
// make understand, "FILE:LINE:COLUMN: error: TEXT", followed by the source
// line and a caret under the column; TEXT names what the fault is about. It
// also gives the warnings that only "explain" asks for: bytes across the end
// of a bank, names longer than their significant characters, a symbol table
// close to full. Standard output is never touched here.
//
// The parsers only leave a note where they fail (FAULTNOTE) and the pass
// calls explainError after its report; columns and details are worked out
// here, from the line and the note, when an error is explained. A line that
// assembles pays nothing.
#pragma once

#include <cstdint>
#include <string>

#include "core/errors.h"
#include "line/faultnote.h"

struct LineContext;
struct LineRecord;
struct Scanner;

// The symbol count at which the table is reported as nearly full.
constexpr int16_t symbolWarningLevel = 7200;

// The names other 65xx assemblers give to instructions and data words that
// quelm spells otherwise, with quelm's spelling: a line that uses one is
// named for what it is meant to be. Must stay sorted by name: it is searched
// by binary search.
struct ForeignName {
    char name[4];
    char ours[5];
    bool isPseudoOperation;
};
constexpr int numberForeignNames = 14;
extern const ForeignName foreignNames[numberForeignNames];

// Forgets everything of an earlier run (notes, definitions, warnings given).
void resetDiagnostics();

// With "explain": writes the error just reported for the current line, with
// what `note` says of it when it holds a note of this line. Reading the line
// again for the details may leave new notes in it.
DIAGNOSE_COLD void explainError(ErrorCode code, FaultNote& note);

// With "explain": an error reported for another line than the current one
// (a conditional block left open at the end of its file), at `column` of
// `source`, line `line` of `path`.
DIAGNOSE_COLD void explainUnclosedBlock(const std::string& path, int32_t line, const std::string& source, long column,
                                        ErrorCode code);

// With "explain": a command-line word that is no option.
DIAGNOSE_COLD void explainUnknownOption(const char* word);

// With "explain": an error or warning of the driver that has no line, such
// as a file that cannot be opened: "quelm: error: WHAT 'NAME'", followed by
// ": " and the system's reason when systemError (an errno value) is not 0.
DIAGNOSE_COLD void explainFileProblem(bool isError, const char* what, const std::string& name, int systemError = 0);
// The same for a warning (or error) of the table about the file `name`.
DIAGNOSE_COLD void explainFileWarning(int16_t code, const std::string& name);

// With "explain", called for every line once it is evaluated and before
// the pass acts on it. In pass 1 it warns when the bytes of the line before
// ran across the end of a bank ($xxFFFF), which the 65816 does not follow,
// and once per spelling about each name on this line of more characters than
// are significant. The other functions that explain the line read it from
// `line` (and the place its scan stopped) and from what its evaluation
// found, `record`, until the next call.
DIAGNOSE_COLD void explainLine(const Scanner& line, const LineRecord& record, const LineContext& context);

// With "explain", at the end of each pass: the last line's bytes.
DIAGNOSE_COLD void explainPassEnd(int16_t assemblyPass);

// With "explain", pass 1: an equ name is defined on the current line (it
// enters the symbol table in pass 2, when its line is reached).
DIAGNOSE_COLD void explainEquDefinition(const char* name, int16_t length);

// With "explain", pass 2: the current line places bytes or defines a name,
// but the debug file cannot name it, since the name of its file, `path`,
// cannot stand there.
DIAGNOSE_COLD void explainUnnamedDebugLine(const std::string& path);

// With "explain": symbol `index` has just been defined on the current line.
// Keeps its place for a later "duplicate symbol" and warns once when the
// table reaches symbolWarningLevel symbols.
DIAGNOSE_COLD void explainDefinition(int16_t index);
