// peakrun PROGRAM [ARGS...]: runs PROGRAM (its output discarded) and prints
// its peak resident set in kilobytes, or -1 when it did not exit with
// status 0.
//
// A process's peak includes what it held before exec, and a forked child
// starts with its parent's pages; so the measuring parent must itself be a
// small, freshly started process. That is this program's only reason to
// exist: the tests start it, and it starts the program.
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return 2;
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::printf("%ld\n", ok ? static_cast<long>(usage.ru_maxrss) : -1L);
    return 0;
}
