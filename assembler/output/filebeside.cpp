#include "output/filebeside.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

std::FILE* createBeside(const std::string& target, std::string& temporaryName) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporaryName = target + ".tmp" + std::to_string(getpid()) + (attempt ? "-" + std::to_string(attempt) : "");
        int fd = open(temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE* file = fdopen(fd, "wb");
        if (file) return file;
        int error = errno;
        close(fd);
        unlink(temporaryName.c_str());
        if (error == ENOMEM) throw std::bad_alloc();
        errno = error;
        return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

PlaceResult putInPlace(std::FILE* file, bool written, const std::string& temporaryName, const std::string& target,
                       int* systemError) {
    bool ok = written && !std::ferror(file);
    // On the disk before it takes the name, so that after a power cut the
    // name holds the earlier file or this one, not an empty file.
    if (ok && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) {
        *systemError = errno;
        ok = false;
    }
    if (std::fclose(file) != 0) {
        if (*systemError == 0) *systemError = errno;
        ok = false;
    }
    if (!ok) {
        unlink(temporaryName.c_str());
        return PlaceResult::writeFailed;
    }
    if (std::rename(temporaryName.c_str(), target.c_str()) != 0) {
        *systemError = errno;
        unlink(temporaryName.c_str());
        return PlaceResult::renameFailed;
    }
    return PlaceResult::placed;
}
