/* A library that the converter's tests load into the program (LD_PRELOAD)
 * to bring about, at an exact moment, what a real system does at a moment
 * nobody can choose: a full disk, a failing allocation, a signal between
 * two renames. Each effect is asked for by an environment variable; with
 * none set the library changes nothing.
 *
 *   SHIM_LOG=FILE         appends "unlink NAME" and "rename FROM TO" (the
 *                         file-name parts) for every call the program makes
 *   SHIM_FULL=A,B         a file created whose name starts with A or B
 *                         (its file-name part) writes to /dev/full instead
 *   SHIM_FAIL_CREATE=A,B  creating a file whose name starts with A or B
 *                         fails with ENAMETOOLONG
 *   SHIM_REPLACE=K:N:F:T  before the Kth opening of a file whose name part
 *                         starts with N, the file F is renamed to T
 *   SHIM_SIGNAL_AFTER=N   after a rename onto the file-name part N, the
 *                         process sends itself SIGTERM
 *   SHIM_FAIL_ALLOCATION=N  from the Nth allocation on (malloc, calloc,
 *                         realloc, counted from the library's start), every
 *                         one fails
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int (*realOpen(void))(const char*, int, ...) {
    return (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
}

static const char* baseOf(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static void logLine(const char* what, const char* a, const char* b) {
    const char* log = getenv("SHIM_LOG");
    if (!log) return;
    int fd = realOpen()(log, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return;
    char line[8192];
    int n = snprintf(line, sizeof line, b ? "%s %s %s\n" : "%s %s\n", what, baseOf(a), b ? baseOf(b) : "");
    if (n > 0) {
        ssize_t ignored = write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
        (void)ignored;
    }
    close(fd);
}

static int startsWithListed(const char* name, const char* list) {
    while (list && *list) {
        const char* comma = strchr(list, ',');
        size_t length = comma ? (size_t)(comma - list) : strlen(list);
        if (length > 0 && strncmp(name, list, length) == 0) return 1;
        list = comma ? comma + 1 : NULL;
    }
    return 0;
}

/* Before a file is opened: the replacement SHIM_REPLACE asks for. */
static void replaceBeforeOpening(const char* path) {
    static int openings = 0;
    const char* replace = getenv("SHIM_REPLACE");
    if (!replace) return;
    char request[4096];
    snprintf(request, sizeof request, "%s", replace);
    char* name = strchr(request, ':');
    char* source = name ? strchr(name + 1, ':') : NULL;
    char* target = source ? strchr(source + 1, ':') : NULL;
    if (!target) return;
    *name++ = 0;
    *source++ = 0;
    *target++ = 0;
    if (strncmp(baseOf(path), name, strlen(name)) != 0) return;
    if (__atomic_add_fetch(&openings, 1, __ATOMIC_SEQ_CST) == atoi(request)) {
        static int (*realRename)(const char*, const char*);
        if (!realRename) realRename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
        realRename(source, target);
    }
}

static int refused(const char* path, int flags) {
    if (!(flags & O_CREAT) || !startsWithListed(baseOf(path), getenv("SHIM_FAIL_CREATE"))) return 0;
    errno = ENAMETOOLONG;
    return 1;
}

static int redirect(const char* path, int flags, int fd) {
    if (fd < 0 || !(flags & O_CREAT) || !startsWithListed(baseOf(path), getenv("SHIM_FULL"))) return fd;
    int full = realOpen()("/dev/full", O_WRONLY);
    if (full >= 0) {
        dup2(full, fd);
        close(full);
    }
    return fd;
}

static int openWith(const char* name, const char* path, int flags, mode_t mode) {
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, name);
    replaceBeforeOpening(path);
    if (refused(path, flags)) return -1;
    return redirect(path, flags, real(path, flags, mode));
}

/* The mode argument, there when a file may be created. */
#define MODE_OF(flags)                                  \
    mode_t mode = 0;                                    \
    if ((flags) & O_CREAT) {                            \
        va_list ap;                                     \
        va_start(ap, flags);                            \
        mode = (mode_t)va_arg(ap, int);                 \
        va_end(ap);                                     \
    }

int open(const char* path, int flags, ...) {
    MODE_OF(flags)
    return openWith("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    MODE_OF(flags)
    return openWith("open64", path, flags, mode);
}

static int modeFlags(const char* mode) { return strpbrk(mode, "wa") ? O_CREAT : 0; }

static FILE* openStream(FILE* (*real)(const char*, const char*), const char* path, const char* mode) {
    replaceBeforeOpening(path);
    if (refused(path, modeFlags(mode))) return NULL;
    FILE* file = real(path, mode);
    if (file) redirect(path, modeFlags(mode), fileno(file));
    return file;
}

FILE* fopen(const char* path, const char* mode) {
    static FILE* (*real)(const char*, const char*);
    if (!real) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
    return openStream(real, path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    static FILE* (*real)(const char*, const char*);
    if (!real) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen64");
    return openStream(real, path, mode);
}

int unlink(const char* path) {
    static int (*real)(const char*);
    if (!real) real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
    logLine("unlink", path, NULL);
    return real(path);
}

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    logLine("rename", from, to);
    int result = real(from, to);
    const char* after = getenv("SHIM_SIGNAL_AFTER");
    if (result == 0 && after && strcmp(baseOf(to), after) == 0) kill(getpid(), SIGTERM);
    return result;
}

/* Allocation: glibc's own functions behind these names. */
extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);

static long allocations = 0;
static long failFrom = -1;  /* -1: not read yet; 0: never */

static int allocationFails(void) {
    if (failFrom < 0) {
        const char* n = getenv("SHIM_FAIL_ALLOCATION");
        failFrom = n ? atol(n) : 0;
    }
    if (failFrom == 0) return 0;
    return __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED) >= failFrom;
}

void* malloc(size_t size) {
    if (allocationFails()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    if (allocationFails()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
    if (allocationFails()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(block, size);
}
