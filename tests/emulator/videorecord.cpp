#include "videorecord.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "playerbuild.h"
#include "testutil.h"

namespace emu {

namespace {

const unsigned screenWidth = 256, screenHeight = 224;

// Adds one video frame's picture to the runs.
void addFrame(std::vector<PictureRun>& runs, Picture&& picture) {
    if (!runs.empty() && runs.back().picture.width == picture.width &&
        runs.back().picture.height == picture.height && runs.back().picture.rgb == picture.rgb) {
        ++runs.back().frames;
        return;
    }
    unsigned long first = runs.empty() ? 1 : runs.back().firstFrame + runs.back().frames;
    runs.push_back({first, 1, std::move(picture)});
}

// The 256 x 224 picture of a screen that an emulator gave widened (512
// wide) or doubled both ways (512 x 448): every pixel of it repeated, which
// is checked. Returns "" on success.
std::string shrink(const uint8_t* rgb, unsigned width, unsigned height, Picture& picture) {
    unsigned xStep = width / screenWidth, yStep = height / screenHeight;
    if (xStep * screenWidth != width || yStep * screenHeight != height || xStep < 1 || xStep > 2 ||
        yStep < 1 || yStep > 2)
        return "a picture of " + std::to_string(width) + " x " + std::to_string(height);
    picture = Picture{screenWidth, screenHeight, std::vector<uint8_t>(size_t(screenWidth) * screenHeight * 3)};
    for (unsigned y = 0; y < screenHeight; ++y) {
        for (unsigned x = 0; x < screenWidth; ++x) {
            const uint8_t* p = &rgb[(size_t(yStep * y) * width + xStep * x) * 3];
            for (unsigned dy = 0; dy < yStep; ++dy)
                for (unsigned dx = 0; dx < xStep; ++dx)
                    if (std::memcmp(p, p + (size_t(dy) * width + dx) * 3, 3) != 0)
                        return "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                               " that is no 256 x 224 one widened (at " + std::to_string(x) + ", " +
                               std::to_string(y) + ")";
            std::memcpy(&picture.rgb[(size_t(y) * screenWidth + x) * 3], p, 3);
        }
    }
    return "";
}

// A child process with its standard output and error in `logPath` and, when
// `pipeWriter` is not -1, that descriptor as its descriptor 3.
pid_t start(const std::vector<std::string>& command, const std::string& folder, const std::string& logPath,
            int pipeWriter, const std::vector<std::string>& environment) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(folder.c_str()) != 0) _exit(126);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int devNull = open("/dev/null", O_RDONLY);
    if (log < 0 || devNull < 0) _exit(126);
    dup2(devNull, 0);
    dup2(log, 1);
    dup2(log, 2);
    if (pipeWriter >= 0 && pipeWriter != 3) {
        dup2(pipeWriter, 3);
        close(pipeWriter);
    }
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Ends a child that this module started and collects it. Returns its exit
// status, or 128 + the signal that ended it.
int finish(pid_t pid, bool stop) {
    if (stop) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads one PPM header field (a decimal number after white space).
bool readField(std::FILE* in, unsigned long& value) {
    int c;
    while ((c = std::fgetc(in)) != EOF && (c == ' ' || c == '\n' || c == '\r' || c == '\t')) {}
    if (c < '0' || c > '9') return false;
    value = 0;
    for (; c >= '0' && c <= '9'; c = std::fgetc(in)) {
        value = value * 10 + unsigned(c - '0');
        if (value > 100000) return false;
    }
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';  // one white space ends the header's last field
}

// The libretro cores: snesrun writes every picture as a PPM to a pipe.
std::string recordLibretro(const std::string& core, const std::string& image, unsigned long frames,
                           const std::string& scratch, std::vector<PictureRun>& runs, const std::string& wramPath) {
    if (core.empty())
        return "the build found no such core: run sh tests/emulator/fetch-core.sh BUILD/snes-core as "
               "root, then configure again";
    int ends[2];
    if (pipe(ends) != 0) return "no pipe";
    std::string log = scratch + "/snesrun.log";
    std::vector<std::string> command{snesrunPath(), "--core", core, "--rom", image, "--frames",
                                     std::to_string(frames), "--video", "/dev/fd/3", "--quiet"};
    if (!wramPath.empty()) command.insert(command.end(), {"--wram", wramPath});
    pid_t pid = start(command, scratch, log, ends[1], {});
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return "cannot start snesrun";
    }
    std::FILE* in = fdopen(ends[0], "rb");
    std::string problem;
    unsigned long got = 0;
    for (; got < frames; ++got) {
        unsigned long width = 0, height = 0, maxValue = 0;
        if (std::fgetc(in) != 'P' || std::fgetc(in) != '6' || !readField(in, width) ||
            !readField(in, height) || !readField(in, maxValue) || maxValue != 255) {
            problem = "snesrun's picture stream ends or breaks off at video frame " + std::to_string(got + 1);
            break;
        }
        // The accuracy core gives every picture 512 pixels wide.
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        if (std::fread(rgb.data(), 1, rgb.size(), in) != rgb.size()) {
            problem = "snesrun's picture stream breaks off in video frame " + std::to_string(got + 1);
            break;
        }
        Picture picture;
        problem = shrink(rgb.data(), unsigned(width), unsigned(height), picture);
        if (!problem.empty()) {
            problem = "video frame " + std::to_string(got + 1) + " is " + problem;
            break;
        }
        addFrame(runs, std::move(picture));
    }
    std::fclose(in);
    int status = finish(pid, !problem.empty());
    if (problem.empty() && status != 0) problem = "snesrun ended with status " + std::to_string(status);
    if (!problem.empty()) problem += "\n" + testutil::readFile(log);
    return problem;
}

// mednafen writes its recording to a new file only. It is read as it grows:
// a QuickTime file that starts with its "ftyp" and "mdat" atoms, then the
// raw video frames (24-bit RGB, rows from the top) back to back, the index
// coming only at the end. Each frame read is punched out of the file, so that
// the recording takes little room however long the run.
class GrowingFile {
public:
    GrowingFile(const std::string& path, pid_t writer) : path_(path), writer_(writer) {}
    ~GrowingFile() {
        if (fd_ >= 0) close(fd_);
    }
    // Reads `size` bytes at `offset`, waiting while the writer runs. False
    // when the writer has ended before writing them, or has written nothing
    // for a whole minute (then it is stopped: an emulator that hangs).
    bool read(uint64_t offset, void* to, size_t size) {
        unsigned idle = 0;
        for (;;) {
            if (fd_ < 0) fd_ = open(path_.c_str(), O_RDWR);
            if (fd_ >= 0) {
                ssize_t n = pread(fd_, to, size, off_t(offset));
                if (n == ssize_t(size)) return true;
            }
            int status;
            if (waitpid(writer_, &status, WNOHANG) == writer_) {
                ended_ = true;
                // The last bytes may have come in just before it ended.
                return fd_ >= 0 && pread(fd_, to, size, off_t(offset)) == ssize_t(size);
            }
            if (++idle == 60000) {
                kill(writer_, SIGKILL);
                return false;
            }
            usleep(1000);
        }
    }
    void release(uint64_t offset, uint64_t size) {
        if (fd_ >= 0) fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(size));
    }
    bool writerEnded() const { return ended_; }

private:
    std::string path_;
    pid_t writer_;
    int fd_ = -1;
    bool ended_ = false;
};

uint64_t bigEndian(const uint8_t* p, unsigned bytes) {
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

std::string recordMednafen(const std::string& module, const std::string& image, unsigned long frames,
                           const std::string& scratch, std::vector<PictureRun>& runs) {
    if (mednafenPath()[0] == '\0') return "the build found no mednafen (Debian package mednafen)";
    std::string movie = scratch + "/video.mov";
    std::string log = scratch + "/mednafen.log";
    // The module, no sound and no speed limit, a window on SDL's dummy
    // driver; the raw recording neither widened nor heightened beyond what
    // the module gives (512 x 448 from both SNES modules, each pixel of the
    // 256 x 224 picture doubled both ways).
    pid_t pid = start({mednafenPath(), "-force_module", module, "-sound", "0", "-nothrottle", "1",
                       "-video.driver", "softfb", "-video.fs", "0", "-qtrecord", movie,
                       "-qtrecord.vcodec", "raw", "-qtrecord.w_double_threshold", "0",
                       "-qtrecord.h_double_threshold", "0", image},
                      scratch, log, -1,
                      {"HOME=" + scratch, "MEDNAFEN_HOME=" + scratch + "/.mednafen", "SDL_VIDEODRIVER=dummy",
                       "SDL_AUDIODRIVER=dummy"});
    if (pid < 0) return "cannot start mednafen";
    GrowingFile file(movie, pid);
    std::string problem;
    uint64_t at = 0;
    // The atoms before the pictures can be read while mednafen still
    // writes them (on a loaded machine a walk has landed in the middle of
    // them): an atom of another kind sends the walk back to the start a
    // little later, and only one that stays there is a fault.
    unsigned restarts = 0;
    for (;;) {
        uint8_t head[16];
        if (!file.read(at, head, 8)) {
            problem = "mednafen's recording has no mdat atom";
            break;
        }
        uint64_t size = bigEndian(head, 4);
        std::string type(reinterpret_cast<char*>(head) + 4, 4);
        unsigned headSize = 8;
        if (size == 1) {
            if (!file.read(at + 8, head + 8, 8)) {
                problem = "mednafen's recording breaks off";
                break;
            }
            headSize = 16;
        }
        if (type == "mdat") {
            at += headSize;
            break;
        }
        if (type != "ftyp" && type != "wide" && type != "free") {
            if (!file.writerEnded() && ++restarts <= 200) {
                usleep(10000);
                at = 0;
                continue;
            }
            problem = "mednafen's recording starts with a " + type + " atom";
            break;
        }
        at += size < headSize ? headSize : size;
    }
    const unsigned width = screenWidth * 2, height = screenHeight * 2;
    std::vector<uint8_t> raw(size_t(width) * height * 3);
    for (unsigned long got = 0; problem.empty() && got < frames; ++got) {
        if (!file.read(at, raw.data(), raw.size())) {
            problem = "mednafen ended after " + std::to_string(got) + " video frames";
            break;
        }
        file.release(at, raw.size());
        at += raw.size();
        Picture picture;
        problem = shrink(raw.data(), width, height, picture);
        if (!problem.empty()) {
            problem = "video frame " + std::to_string(got + 1) + " of mednafen's recording is " + problem;
            break;
        }
        addFrame(runs, std::move(picture));
    }
    int status = finish(pid, !file.writerEnded());
    (void)status;  // killed on purpose once enough frames were read
    std::remove(movie.c_str());
    if (!problem.empty()) problem += "\n" + testutil::readFile(log);
    return problem;
}

}  // namespace

const char* emulatorName(Emulator emulator) {
    switch (emulator) {
    case Emulator::BsnesPerformance: return "bsnes-mercury performance";
    case Emulator::BsnesAccuracy: return "bsnes-mercury accuracy";
    case Emulator::MednafenFaust: return "mednafen snes_faust";
    case Emulator::MednafenSnes: return "mednafen snes";
    }
    return "";
}

std::string recordEveryFrame(Emulator emulator, const std::string& image, unsigned long frames,
                             const std::string& scratch, std::vector<PictureRun>& runs,
                             const std::string& wramPath) {
    runs.clear();
    switch (emulator) {
    case Emulator::BsnesPerformance: return recordLibretro(corePath(), image, frames, scratch, runs, wramPath);
    case Emulator::BsnesAccuracy: return recordLibretro(accuracyCorePath(), image, frames, scratch, runs, wramPath);
    case Emulator::MednafenFaust: return recordMednafen("snes_faust", image, frames, scratch, runs);
    case Emulator::MednafenSnes: return recordMednafen("snes", image, frames, scratch, runs);
    }
    return "no such emulator";
}

}  // namespace emu
