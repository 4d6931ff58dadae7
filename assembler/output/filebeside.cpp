#include "output/filebeside.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

#include "core/lastresort.h"

namespace {

// The longest name of a file in a folder.
constexpr size_t longestFileName = NAME_MAX;

// The name of the new file beside `target`: the target's file name, cut as
// far as the suffix needs so that it fits wherever the target's own name
// fits, then ".tmp", this process's number and, after a name that was
// taken, an attempt number.
std::string temporaryNameBeside(const std::string& target, unsigned attempt) {
    const std::string suffix = ".tmp" + std::to_string(getpid()) + (attempt ? "-" + std::to_string(attempt) : "");
    const size_t slash = target.rfind('/');
    const size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = target;
    if (name.size() - fileStart > longestFileName - suffix.size()) name.erase(fileStart + longestFileName - suffix.size());
    return name + suffix;
}

}  // namespace

std::FILE* createBeside(const std::string& target, std::string& temporaryName) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporaryName = temporaryNameBeside(target, attempt);
        // Noted before it exists: a signal that ends the run removes it
        // whenever it comes.
        if (!noteTemporaryFile(temporaryName)) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        int fd = open(temporaryName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY, 0666);
        if (fd < 0) {
            int error = errno;
            forgetTemporaryFile(temporaryName);
            if (error == EEXIST) continue;
            errno = error;
            return nullptr;
        }
        std::FILE* file = fdopen(fd, "wb");
        if (file) return file;
        int error = errno;
        close(fd);
        unlink(temporaryName.c_str());
        forgetTemporaryFile(temporaryName);
        if (error == ENOMEM) throwOutOfMemory();
        errno = error;
        return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

PlaceResult putInPlace(std::FILE* file, bool written, bool durable, const std::string& temporaryName,
                       const std::string& target, int* systemError) {
    bool ok = written && !std::ferror(file);
    // On the disk before it takes the name, so that after a power cut the
    // name holds the earlier file or this one, not an empty file.
    if (ok && (std::fflush(file) != 0 || (durable && fsync(fileno(file)) != 0))) {
        *systemError = errno;
        ok = false;
    }
    if (std::fclose(file) != 0) {
        if (*systemError == 0) *systemError = errno;
        ok = false;
    }
    PlaceResult result = PlaceResult::placed;
    if (!ok) {
        unlink(temporaryName.c_str());
        result = PlaceResult::writeFailed;
    } else if (std::rename(temporaryName.c_str(), target.c_str()) != 0) {
        *systemError = errno;
        unlink(temporaryName.c_str());
        result = PlaceResult::renameFailed;
    }
    forgetTemporaryFile(temporaryName);
    return result;
}

void discardBeside(std::FILE* file, const std::string& temporaryName) {
    std::fclose(file);
    unlink(temporaryName.c_str());
    forgetTemporaryFile(temporaryName);
}
