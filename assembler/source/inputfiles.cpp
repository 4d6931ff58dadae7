#include "source/inputfiles.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <new>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/lastresort.h"
#include "core/runstate.h"

namespace {

// What the file system tells of a file when it is first read: which file
// the name leads to, its length and the times of its last change. A file
// whose text changes (rewritten, or another file put in its place) shows
// another fingerprint.
struct Fingerprint {
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    struct timespec changed;
};

// What the run knows of its inputs.
struct InputNotes {
    std::set<std::string> inputNames;
    std::set<std::pair<dev_t, ino_t>> inputIdentities;
    int refusalError = 0;
    // Every input by the path it was read by, as it was first read.
    std::map<std::string, Fingerprint> fingerprints;
    std::string changedInput;  // the first input found changed; "" for none
};
InputNotes inputs;

Fingerprint fingerprintOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool sameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool sameFingerprint(const Fingerprint& a, const Fingerprint& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && sameTime(a.modified, b.modified) &&
           sameTime(a.changed, b.changed);
}

// Notes an input; false when it was read before and has changed since.
bool noteInput(const std::string& path, const struct stat& identity) {
    const Fingerprint now = fingerprintOf(identity);
    auto known = inputs.fingerprints.find(path);
    if (known != inputs.fingerprints.end()) {
        if (sameFingerprint(known->second, now)) return true;
        if (inputs.changedInput.empty()) inputs.changedInput = path;
        return false;
    }
    inputs.fingerprints.emplace(path, now);
    inputs.inputNames.insert(path);
    inputs.inputIdentities.insert({identity.st_dev, identity.st_ino});
    return true;
}

}  // namespace

void clearInputs() {
    inputs.inputNames.clear();
    inputs.inputIdentities.clear();
    inputs.fingerprints.clear();
    inputs.changedInput.clear();
}

std::FILE* openInputFile(const std::string& path) {
    inputs.refusalError = 0;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        inputs.refusalError = errno;
        return nullptr;
    }
    struct stat st;
    bool examined = fstat(fd, &st) == 0;
    if (!examined || !S_ISREG(st.st_mode)) {
        inputs.refusalError = examined ? 0 : errno;
        close(fd);
        return nullptr;
    }
    bool unchanged;
    try {
        unchanged = noteInput(path, st);
    } catch (const std::bad_alloc&) {
        close(fd);  // nobody else has it yet
        throw;
    }
    if (!unchanged) {
        close(fd);
        throw InputChanged();
    }
    // Reads of a regular file never wait; the flag goes for good measure.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        inputs.refusalError = errno;
        close(fd);
        if (inputs.refusalError == ENOMEM) throwOutOfMemory();
        return nullptr;
    }
    return file;
}

int64_t measureInputFile(const std::string& path) {
    inputs.refusalError = 0;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        inputs.refusalError = errno;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) return -1;
    if (!noteInput(path, st)) throw InputChanged();
    return static_cast<int64_t>(st.st_size);
}

std::string findChangedInput() {
    for (const auto& input : inputs.fingerprints) {
        if (!inputs.changedInput.empty()) break;
        struct stat st;
        if (stat(input.first.c_str(), &st) != 0 || !sameFingerprint(input.second, fingerprintOf(st)))
            inputs.changedInput = input.first;
    }
    return inputs.changedInput;
}

std::string hostPath(const std::string& name) {
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

int inputRefusalError() { return inputs.refusalError; }

std::string findIncludedFile(const std::string& name, const std::string& includingFile) {
    std::string path = hostPath(name);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return path;
    size_t slash = includingFile.rfind('/');
    if (path.empty() || path[0] == '/' || slash == std::string::npos) return path;
    return includingFile.substr(0, slash + 1) + path;
}

bool isInputFile(const std::string& name) {
    if (inputs.inputNames.count(name) != 0) return true;
    struct stat st;
    return stat(name.c_str(), &st) == 0 && inputs.inputIdentities.count({st.st_dev, st.st_ino}) != 0;
}
