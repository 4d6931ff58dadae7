#include "source/inputfiles.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/lastresort.h"
#include "core/runstate.h"

namespace {

std::set<std::string> inputNames;
std::set<std::pair<dev_t, ino_t>> inputIdentities;
int refusalError = 0;

void noteInput(const std::string& path, const struct stat& identity) {
    inputNames.insert(path);
    inputIdentities.insert({identity.st_dev, identity.st_ino});
}

}  // namespace

void clearInputs() {
    inputNames.clear();
    inputIdentities.clear();
}

std::FILE* openInputFile(const std::string& path) {
    refusalError = 0;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        refusalError = errno;
        return nullptr;
    }
    struct stat st;
    bool examined = fstat(fd, &st) == 0;
    if (!examined || !S_ISREG(st.st_mode)) {
        refusalError = examined ? 0 : errno;
        close(fd);
        return nullptr;
    }
    // Reads of a regular file never wait; the flag goes for good measure.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        refusalError = errno;
        close(fd);
        if (refusalError == ENOMEM) throwOutOfMemory();
        return nullptr;
    }
    noteInput(path, st);
    return file;
}

int32_t measureInputFile(const std::string& path) {
    refusalError = 0;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        refusalError = errno;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) return -1;
    if (st.st_size > 0x7FFFFFFF) return -1;
    noteInput(path, st);
    return static_cast<int32_t>(st.st_size);
}

std::string hostPath(const std::string& name) {
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

int inputRefusalError() { return refusalError; }

std::string findIncludedFile(const std::string& name, const std::string& includingFile) {
    std::string path = hostPath(name);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return path;
    size_t slash = includingFile.rfind('/');
    if (path.empty() || path[0] == '/' || slash == std::string::npos) return path;
    return includingFile.substr(0, slash + 1) + path;
}

bool isInputFile(const std::string& name) {
    if (inputNames.count(name) != 0) return true;
    struct stat st;
    return stat(name.c_str(), &st) == 0 && inputIdentities.count({st.st_dev, st.st_ino}) != 0;
}
