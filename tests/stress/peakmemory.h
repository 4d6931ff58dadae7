// The peak resident memory of a program run, for tests that a run does not
// hold more than its data needs. Sanitizer builds keep freed memory in
// quarantine and shadow every byte, so there the numbers mean nothing.
#pragma once

#include <string>
#include <vector>

namespace stress {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool memoryIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool memoryIsMeaningful = false;
#else
constexpr bool memoryIsMeaningful = true;
#endif
#else
constexpr bool memoryIsMeaningful = true;
#endif

// Runs `program` with `args` in `cwd` (output discarded, through peakrun)
// and returns its peak resident set in kilobytes, or -1 when it could not be
// run or did not exit with status 0.
long peakResidentKb(const std::string& program, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace stress
