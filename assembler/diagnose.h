// DIAGNOSE: the diagnostics printer of the option "explain". Every error and
// warning of a run is also written to standard error in the form editors and
// make understand, "FILE:LINE:COLUMN: error: TEXT", followed by the source
// line and a caret under the column; TEXT names what the fault is about. It
// also gives the warnings that only "explain" asks for: bytes across the end
// of a bank, names longer than their significant characters, a symbol table
// close to full. Standard output is never touched here.
//
// The parsers only leave a note where they fail ("fault notes", on error
// paths alone) and the pass calls explainError after its report; columns and
// details are worked out here, from the line and the notes, when an error is
// explained. A line that assembles pays nothing.
#pragma once

#include <cstdint>
#include <string>

// The symbol count at which the table is reported as nearly full.
constexpr int16_t symbolWarningLevel = 7200;

// What a fault note says about the fault.
enum FaultKind : int16_t {
    faultAtPosition,       // only where: the character that is wrong
    faultNotAnOperand,     // an expression operand was expected at where
    faultBadConstant,      // the constant at where cannot be read
    faultUndefinedName,    // the name at where is not defined
    faultDivisionByZero,   // the "/" at where divides by zero
    faultOutOfRange,       // value outside lowest..highest (where: null for the operand)
    faultBranchDistance,   // branch offset value outside lowest..highest
    faultNoSuchForm,       // mnemonic `lowest` has no opcode for addressing mode `value`
};

// Error paths only: remembers what went wrong and where (a position in
// lineBuffer, or null when the diagnostics printer should find the operand
// itself) for the line being handled. Returns `code`, so that a failing
// reader can write "return noteFault(...)".
int16_t noteFault(int16_t code, int16_t kind, const char* where);
int16_t noteFaultValue(int16_t code, int16_t kind, const char* where, int32_t value, int32_t lowest,
                       int32_t highest);

// Forgets everything of an earlier run (notes, definitions, warnings given).
void resetDiagnostics();

// With "explain": writes the error just reported for the current line.
void explainError(int16_t code);

// With "explain": a command-line word that is no option.
void explainUnknownOption(const char* word);

// With "explain": an error or warning of the driver that has no line, such
// as a file that cannot be opened: "quelm: error: WHAT 'NAME'".
void explainFileProblem(bool isError, const char* what, const std::string& name);

// With "explain", pass 1: warns when the `count` bytes of the current line,
// placed from `firstAddress` on, run across the end of a bank.
void explainBankEnd(int32_t firstAddress, int32_t count);

// With "explain", pass 1: warns once per spelling about a name of more
// significant characters than are kept; the name runs from `start` to `end`
// in lineBuffer.
void explainLongName(const char* start, const char* end);

// With "explain", pass 1: an equ name is defined on the current line (it
// enters the symbol table in pass 2, when its line is reached).
void explainEquDefinition(const char* name, int16_t length);

// With "explain": symbol `index` has just been defined on the current line.
// Keeps its place for a later "duplicate symbol" and warns once when the
// table reaches symbolWarningLevel symbols.
void explainDefinition(int16_t index);
