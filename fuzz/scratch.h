// A private folder for the files that the converter's fuzz targets hand to
// the code under test; made on first use, removed when the process ends.
#pragma once

#include <string>

namespace fuzzcheck {

// The path of `name` inside the scratch folder.
std::string scratchPath(const std::string& name);

// Writes `bytes` to the file at `path`; aborts when that is impossible.
void writeScratchFile(const std::string& path, const std::string& bytes);

}  // namespace fuzzcheck
