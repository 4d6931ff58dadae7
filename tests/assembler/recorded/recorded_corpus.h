// The programs of the recorded-outputs test: a few thousand sources of the
// language as it stands (generated ones, the benchmark generator's at small
// sizes, the fuzzing seeds and line edits of them, the examples), each with
// a command line, and the digest of everything a run of quelm gives for one.
//
// A digest line is
//   NAME in=H st=STATUS out=H FILE=H ...
// with H the 64-bit FNV-1a digest of the program's input files (in), of
// standard output (out) and of every file the run left in its folder besides
// its unchanged inputs. The record in recorded/outputs.txt holds the lines
// of a build from before the language grew; record_outputs writes it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "asmtest.h"

namespace recorded {

struct Program {
    std::string name;               // unique; the key of its digest line
    std::string family;             // "generated", "genprog", "seeds", "examples"
    bool fromCheckout = false;      // inputs read from files others maintain
    asmtest::FileSet files;         // the folder's contents before the run
    std::vector<std::string> args;  // the command line after the program name
};

// The families, in the order the record lists them.
const std::vector<std::string>& families();

// The programs of `family` whose position modulo `parts` is `part`.
std::vector<Program> programs(const std::string& family, unsigned part = 0, unsigned parts = 1);

struct Outcome {
    int status = -1;
    std::string out;            // standard output
    asmtest::FileSet outputs;   // files made or changed by the run
};

// Runs `quelm` (a path) on `program` in a fresh folder.
Outcome run(const std::string& quelm, const Program& program);

// The digest line of a run.
std::string digestLine(const Program& program, const Outcome& outcome);

// The field "in=H" of a digest line ("" when the line has none).
std::string inputField(const std::string& line);

// The digest lines of a record file by program name; empty when the file is
// missing.
std::map<std::string, std::string> readRecord(const std::string& path);

// Where the record lives in the checkout.
std::string recordPath();

}  // namespace recorded
