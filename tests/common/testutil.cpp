/*
 * Starts programs as child processes for the tests, feeds them input and collects their output,
 * and provides the files and folders they work on. run() forks, applies the limits in the child,
 * then serves the three pipes from one poll loop until both output pipes end, and only then reaps
 * the child. The rest is small helpers without shared state: a PATH search, a temporary folder
 * tied to an object's lifetime, binary file access, and copies of the example animation built on
 * those file helpers.
 */
#include "testutil.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

const char* quelmPath() { return QUELM_PATH; }
const char* animconvPath() { return ANIMCONV_PATH; }
std::string testsDir() { return TESTS_SOURCE_DIR; }
std::string repoDir() { return REPO_SOURCE_DIR; }

// Failures before the program starts come back as exit codes, not exceptions: 124 for the output
// redirection, 125 for a limit, 126 for the working folder and 127 when the program cannot be
// executed. Only a failing pipe or fork throws.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, const std::string& input, const RunLimits& limits) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        if (limits.closeStandardError) close(2);
        if (limits.standardOutput == "-") {
            close(1);
        } else if (limits.standardOutput == "stderr") {
            dup2(2, 1);
        } else if (!limits.standardOutput.empty()) {
            // This comes before the chdir below, so a relative name is taken from the caller's
            // folder and not from `cwd`.
            int fd = open(limits.standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 1) < 0) _exit(124);
            close(fd);
        }
        // The program must not inherit these. Holding the write end of its own standard input, it
        // would never see the end of that input.
        close(inPipe[0]); close(inPipe[1]);
        close(outPipe[0]); close(outPipe[1]);
        close(errPipe[0]); close(errPipe[1]);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        if (limits.openFiles > 0) {
            // The limit is counted from the three standard descriptors:
            // nothing else of this process goes along.
            for (int fd = 3; fd < 1024; ++fd) close(fd);
            // The redirection above is finished by now; its open needs a free descriptor, which a
            // tight limit may not leave.
            rlimit files{static_cast<rlim_t>(limits.openFiles), static_cast<rlim_t>(limits.openFiles)};
            if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(125);
        }
        if (limits.addressSpace > 0) {
            rlimit space{static_cast<rlim_t>(limits.addressSpace), static_cast<rlim_t>(limits.addressSpace)};
            if (setrlimit(RLIMIT_AS, &space) != 0) _exit(125);
        }
        if (limits.dataSize > 0) {
            rlimit data{static_cast<rlim_t>(limits.dataSize), static_cast<rlim_t>(limits.dataSize)};
            if (setrlimit(RLIMIT_DATA, &data) != 0) _exit(125);
        }
        if (limits.fileSize > 0) {
            // A write beyond the limit then fails with EFBIG instead of
            // killing the program.
            signal(SIGXFSZ, SIG_IGN);
            rlimit size{static_cast<rlim_t>(limits.fileSize), static_cast<rlim_t>(limits.fileSize)};
            if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(125);
        }
        if (limits.seconds > 0) alarm(limits.seconds);  // pending alarms survive exec
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent gives up the child's ends. If it kept the write ends of the output pipes, they
    // would never report their end and the loop below would not finish.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // A program may exit without reading its input. The write then fails with EPIPE, which the
    // loop handles, instead of killing the test process. The setting holds for the whole process
    // and is not restored.
    signal(SIGPIPE, SIG_IGN);

    RunResult result;
    size_t written = 0;
    int inFd = inPipe[1];
    // Without input the pipe is closed at once, so the program reads end of file. Otherwise it is
    // made non-blocking: a long input must not stall the parent while the child waits for its own
    // output to be read.
    if (input.empty()) { close(inFd); inFd = -1; }
    else fcntl(inFd, F_SETFL, O_NONBLOCK);
    bool outOpen = true, errOpen = true;
    char chunk[65536];
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outOpen) { fds[n] = {outPipe[0], POLLIN, 0}; outIdx = n++; }
        if (errOpen) { fds[n] = {errPipe[0], POLLIN, 0}; errIdx = n++; }
        if (inFd >= 0) { fds[n] = {inFd, POLLOUT, 0}; inIdx = n++; }
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // An error ends the input early but not the run; what the program prints is still
        // collected.
        if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(inFd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            if (w < 0 || written == input.size()) { close(inFd); inFd = -1; }
        }
        // A closed pipe with nothing left may report only POLLHUP, so that also leads to a read,
        // whose 0 marks the end of the stream.
        if (outIdx >= 0 && (fds[outIdx].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t r = read(outPipe[0], chunk, sizeof chunk);
            if (r > 0) result.out.append(chunk, static_cast<size_t>(r));
            else outOpen = false;
        }
        if (errIdx >= 0 && (fds[errIdx].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t r = read(errPipe[0], chunk, sizeof chunk);
            if (r > 0) result.err.append(chunk, static_cast<size_t>(r));
            else errOpen = false;
        }
    }
    if (inFd >= 0) close(inFd);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A program stopped by the alarm, signal 14 on Linux, gives 128 + 14 = 142.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
    return result;
}

int openDescriptorCount() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
}

bool haveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH element stands for the current folder, as in the shell.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "snestest.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have made a folder unwritable; give it back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The mode is changed before the iterator moves on, so the walk can still enter this
        // folder. Errors go to `ec`, because a destructor must not throw.
        if (it->is_directory(ec)) chmod(it->path().c_str(), 0755);
    }
    chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
}

// An empty file and a missing one give the same result; fileExists tells them apart.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

std::set<std::string> folderNames(const std::string& path) {
    std::set<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Four digits are the minimum: 10000 gives five.
std::string frameName(const std::string& base, int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", number);
    return base + digits + ".pcx";
}

std::vector<std::string> exampleFramePaths() {
    std::vector<std::string> paths;
    // Counting stops at the first missing number, so frames behind a gap are not found.
    for (int n = 1;; ++n) {
        std::string path = repoDir() + "/examples/anim/" + frameName("walk", n);
        if (!fileExists(path)) break;
        paths.push_back(path);
    }
    return paths;
}

std::vector<std::string> copyExampleFrames(const std::string& folder, int count, const std::string& base) {
    const std::vector<std::string> example = exampleFramePaths();
    if (example.empty()) throw std::runtime_error("no frames in examples/anim");
    std::vector<std::string> names;
    for (int n = 1; n <= count; ++n) {
        names.push_back(frameName(base, n));
        // The source frame wraps around: with an example of 3 frames, frame 4 takes index (4 - 1)
        // % 3 = 0, the first one.
        writeFile(folder + "/" + names.back(), readFile(example[static_cast<size_t>(n - 1) % example.size()]));
    }
    return names;
}

std::string hex(const std::string& bytes) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Without the cast a negative char would be widened with its sign, and 0xFF would print as
        // ffffffff, cut to fit the buffer.
        std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(bytes[i]));
        if (i) s += ' ';
        s += b;
    }
    return s;
}

}  // namespace testutil
