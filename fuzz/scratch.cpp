/*
 * Keeps one temporary folder per process for files passed by path, and aborts when the folder or a
 * file cannot be made.
 */
#include "scratch.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fuzzcheck {

namespace {

struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/animconv-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        // mkdtemp overwrites the X characters in place, so it needs a writable, terminated buffer.
        name.push_back('\0');
        if (!mkdtemp(name.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = name.data();
    }
    ~ScratchFolder() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string scratchPath(const std::string& name) {
    static ScratchFolder folder;
    return folder.path + "/" + name;
}

void writeScratchFile(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Closing is checked too, since buffered bytes may fail to reach the disk only then.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

}  // namespace fuzzcheck
