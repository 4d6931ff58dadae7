// Helpers shared by the tests of both programs.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace testutil {

// The first thing every run of quelm prints (all but --help and --version).
inline const std::string quelmBanner = "\nQUELM Super Nintendo 65816 Assembler Version 1\n";

// Paths fixed at configure time: the two programs and the test sources.
const char* quelmPath();
const char* animconvPath();
std::string testsDir();  // the tests/ folder of the checkout
std::string repoDir();   // the top of the checkout

struct RunResult {
    int exitCode = -1;    // exit status, or 128 + signal number when killed
    std::string out;      // everything written to standard output
    std::string err;      // everything written to standard error
};

// Limits set in the child process before it starts the program.
struct RunLimits {
    long openFiles = 0;    // the open-file limit (RLIMIT_NOFILE), only 0 to 2 open; 0: as inherited
    unsigned seconds = 0;  // a program still running after this long is killed (SIGALRM); 0: never
    long addressSpace = 0; // bytes of address space (RLIMIT_AS); 0: as inherited
    long dataSize = 0;     // bytes of data (RLIMIT_DATA); 0: as inherited
    long fileSize = 0;     // bytes a file may grow to (RLIMIT_FSIZE, with SIGXFSZ ignored); 0: as inherited
    // Standard output: "" a pipe whose bytes come back in RunResult::out;
    // else the file of that name (/dev/full), "-" for a closed descriptor,
    // or "stderr" for standard error's pipe (both then come back in err,
    // in the order in which the program wrote them).
    std::string standardOutput;
    bool closeStandardError = false;  // standard error as a closed descriptor
};

// Runs `program` (a path, or a name looked up on PATH) with `args` in the
// folder `cwd`, writing `input` to its standard input. No shell is involved.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, const std::string& input = "",
              const RunLimits& limits = RunLimits());

// The file descriptors this process holds now; -1 when that cannot be told.
int openDescriptorCount();

// True when `program` can be found on PATH (or is an executable path).
bool haveProgram(const std::string& program);

// A fresh folder below the system's temporary folder, removed with all its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);   // whole file as bytes; "" when absent
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
void makeDirs(const std::string& path);           // like mkdir -p

// The names in a folder, "." and ".." left out; empty when it cannot be read.
std::set<std::string> folderNames(const std::string& path);

// The name of frame `number` of an animation called `base`: base and the
// number in four digits, ".pcx" ("walk0007.pcx").
std::string frameName(const std::string& base, int number);

// The frames of the bundled example animation (examples/anim/walk0001.pcx
// and on), by path, in order.
std::vector<std::string> exampleFramePaths();

// Frames 1 to `count` of an animation called `base` in `folder`, with the
// bytes of the example's frames in turn (repeated from its first when
// `count` is larger than the example). Returns their names.
std::vector<std::string> copyExampleFrames(const std::string& folder, int count, const std::string& base = "walk");

// "a9 12 ff" style dump of bytes, for readable failure messages.
std::string hex(const std::string& bytes);

// The test names of a parameterised test whose cases carry a `name` (the
// last argument of INSTANTIATE_TEST_SUITE_P): each case is named by it.
struct CaseName {
    template <class ParamInfo>
    std::string operator()(const ParamInfo& info) const { return info.param.name; }
};

}  // namespace testutil
