// Helpers for the assembler's tests: a scratch folder with source files in
// it, a run of quelm there, and the console text and reports it must print.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testutil.h"

namespace asmtest {

// The first thing every run prints.
inline const std::string& kBanner = testutil::quelmBanner;

// The text of error code `code` (0 to 33), as the assembler words it.
const std::string& message(int code);

// True for the codes that stop a pass at once.
bool isSerious(int code);

// One report line: "[line 12] Error: bad operand\n", or with the file name
// of an included file: "[defs.inc line 3] Error: duplicate symbol\n".
std::string report(long line, int code, const std::string& file = "");

// A report followed by "Assembly aborted\n" when the code is serious.
std::string reportStop(long line, int code, const std::string& file = "");

// Console text of whole runs: banner, pass headings, then `reports`.
std::string cleanRun();                               // both passes, no error
std::string failedPass1(const std::string& reports);  // pass 1 reported errors
std::string failedPass2(const std::string& reports);  // pass 2 reported errors

// A scratch folder holding source files; runs quelm inside it.
class Workspace {
public:
    void put(const std::string& name, const std::string& bytes);  // makes folders
    void mkdir(const std::string& name);
    // Runs quelm twice from the same files: as asked, and again with the
    // option "explain" added. Standard output, the exit status and every file
    // in the folder must come out the same both times (a test failure says
    // where not); returns the first run.
    testutil::RunResult quelm(const std::vector<std::string>& args,
                              const std::string& subFolder = "") const;
    // One run, as asked.
    testutil::RunResult quelmOnce(const std::vector<std::string>& args,
                                  const std::string& subFolder = "") const;
    std::string read(const std::string& name) const { return testutil::readFile(dir_.file(name)); }
    bool exists(const std::string& name) const { return testutil::fileExists(dir_.file(name)); }
    std::string path(const std::string& name) const { return dir_.file(name); }
    const std::string& root() const { return dir_.path(); }

private:
    testutil::TempDir dir_;
};

// The peers' bytes of a whole program (its own org lines included),
// assembled in `ws` from a file of its own: ca65 with ld65 linking it at
// $808000, and 64tass with its binary output. A peer that is missing or
// fails gives "" and its messages in *error.
struct PeerBytes {
    std::string bytes;
    std::string error;  // empty when the peer assembled the program
};
PeerBytes ca65Bytes(Workspace& ws, const std::string& program);
PeerBytes tass64Bytes(Workspace& ws, const std::string& program);

// Which peers read a case as well (in their own spelling of it).
enum Peers { quelmOnly, withCa65, with64tass, withBoth };

// Expects each peer that `peers` names to give `expected`, quelm's bytes of
// the case, for its spelling of the program.
void expectPeersGive(Workspace& ws, Peers peers, const std::string& expected, const std::string& ca65Program,
                     const std::string& tass64Program);

// Bytes from a hexadecimal text such as "a9 12 ff" (blanks ignored).
std::string bytes(const std::string& hexText);

// Bytes 0, 1, 2, ... 255, 0, 1, ... : a recognisable binary file.
std::string pattern(size_t size, unsigned seed = 0);

// A small readable comparison of two byte strings: the first offset that
// differs and a few bytes on each side.
std::string firstDifference(const std::string& expected, const std::string& got);

// Every regular file below `top` with its bytes, by path relative to `top`.
// Links, FIFOs and devices are left alone (reading a FIFO would block).
using FileSet = std::map<std::string, std::string>;
FileSet snapshot(const std::string& top);

// A test failure, beginning with `what`, for every file of `expected` that
// is missing from `got` or differs there, and for every file only in `got`.
void expectSameFiles(const FileSet& expected, const FileSet& got, const std::string& what);

// "name equ $value" lines of a labels file, in file order.
std::vector<std::pair<std::string, std::string>> labelLines(const std::string& labFile);

// The value of `name` in a labels file; -1 when the name is absent.
long long labelValue(const std::string& labFile, const std::string& name);

}  // namespace asmtest
