// A library loaded into a program under test (LD_PRELOAD) that makes one
// thing happen at one exact moment of the run: right after the program has
// created a file whose path holds HAZARD_ON_CREATE (open with O_CREAT, or
// fopen for writing), the HAZARD_COUNT-th such time (1 when unset), it does
// HAZARD_ACTION:
//   signal:N            the program receives signal N
//   replace:FROM:TO     FROM is renamed over TO (a new file takes the name)
//   rewrite:FROM:TO     TO is truncated and gets FROM's bytes (the same file)
// Nothing else of the program changes. The moment is one no timer can hit:
// between two system calls of the program.

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int matches = 0;

bool copyBytes(const char* from, const char* to) {
    int in = ::open(from, O_RDONLY);
    if (in < 0) return false;
    int out = ::open(to, O_WRONLY | O_TRUNC);
    if (out < 0) {
        close(in);
        return false;
    }
    char block[65536];
    ssize_t got;
    bool ok = true;
    while ((got = read(in, block, sizeof block)) > 0)
        if (write(out, block, static_cast<size_t>(got)) != got) ok = false;
    close(in);
    close(out);
    return ok && got == 0;
}

void act() {
    const char* action = std::getenv("HAZARD_ACTION");
    if (!action) return;
    std::string a = action;
    size_t colon = a.find(':');
    std::string kind = a.substr(0, colon);
    std::string rest = colon == std::string::npos ? "" : a.substr(colon + 1);
    if (kind == "signal") {
        kill(getpid(), std::atoi(rest.c_str()));
        return;
    }
    size_t second = rest.find(':');
    if (second == std::string::npos) return;
    std::string from = rest.substr(0, second), to = rest.substr(second + 1);
    if (kind == "replace") rename(from.c_str(), to.c_str());
    if (kind == "rewrite") copyBytes(from.c_str(), to.c_str());
}

void created(const char* path) {
    const char* watched = std::getenv("HAZARD_ON_CREATE");
    if (!watched || !path || !std::strstr(path, watched)) return;
    const char* count = std::getenv("HAZARD_COUNT");
    int wanted = count ? std::atoi(count) : 1;
    if (++matches == wanted) {
        int saved = errno;
        act();
        errno = saved;
    }
}

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool writes(const char* mode) { return mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a')); }


// The open of `name` ("open" or "open64") with the mode its flags ask for.
int openAndWatch(const char* name, const char* path, int flags, mode_t mode) {
    auto real = next<int (*)(const char*, int, ...)>(name);
    int fd = real(path, flags, mode);
    if (fd >= 0 && (flags & O_CREAT)) created(path);
    return fd;
}

}  // namespace

// The mode argument is there only with O_CREAT.
#define MODE_ARGUMENT(flags, mode)                          \
    mode_t mode = 0;                                        \
    if ((flags) & O_CREAT) {                                \
        va_list args;                                       \
        va_start(args, flags);                              \
        mode = static_cast<mode_t>(va_arg(args, int));      \
        va_end(args);                                       \
    }

extern "C" {

int open(const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode)
    return openAndWatch("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode)
    return openAndWatch("open64", path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    FILE* file = real(path, mode);
    if (file && writes(mode)) created(path);
    return file;
}

FILE* fopen64(const char* path, const char* mode) {
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
    FILE* file = real(path, mode);
    if (file && writes(mode)) created(path);
    return file;
}

}  // extern "C"
