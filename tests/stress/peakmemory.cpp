/*
 * Starts a program through peakrun and turns the number that it prints into the result.
 */
#include "peakmemory.h"

#include <cstdlib>

#include "testutil.h"

namespace stress {

long peakResidentKb(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    testutil::RunResult r = testutil::run(PEAKRUN_PATH, words, cwd);
    // Catches only peakrun's own failure: when the program fails, peakrun still exits with 0 and
    // prints -1, which strtol passes on.
    if (r.exitCode != 0 || r.out.empty()) return -1;
    return std::strtol(r.out.c_str(), nullptr, 10);
}

}  // namespace stress
