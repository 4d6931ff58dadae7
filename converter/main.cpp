// animconv: turns an animation, drawn as numbered 256-colour PCX pictures
// of 320 x 200 pixels (walk0001.pcx, walk0002.pcx, ...), into SNES data:
// walk.SAD holds the compressed frame records, walk.SAF where each starts.
// Frame 1 is stored whole, every later frame as its changes from the frame
// before, and a last record leads from the final frame back to frame 1 so
// that the animation can loop.
//
//   animconv [basename [preview]]   without a base name it is asked for
//   animconv --help | -h | --version
//
// The frame loop is Conversion::run; this driver reads the command line,
// makes the preview and gives the exit status. Why a frame was not taken
// goes to standard error (Diagnostics), and so do the frame files that are
// not read: a frame 0000, and frames behind a gap in the numbers. Exit
// status 0 when frame 1 was converted, both output files were written and
// took their names, the sequence ended at a frame number with no file and,
// with preview, the GIF was written; 1 otherwise. A closed pipe on standard
// output is a write error, not the end; SIGTERM, SIGINT and SIGHUP remove
// the files still being written (TemporaryFiles).

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "main.h"

#include "commandline.h"
#include "conversion.h"
#include "diagnostics.h"
#include "filename.h"
#include "framereader.h"
#include "outofmemory.h"
#include "preview.h"
#include "tempfiles.h"

namespace {

Conversion::Activity activity;

// The whole run but for the standard descriptors; returns the exit status.
// Throws std::bad_alloc when memory runs out (Conversion, Preview).
int convert(int argc, char** argv, unsigned framesAhead) {
    const CommandLine commandLine(argc, argv);
    if (commandLine.getRequest() == CommandLine::showUsage) {
        CommandLine::printUsage();
        return 0;
    }
    if (commandLine.getRequest() == CommandLine::showVersion) {
        CommandLine::printVersion();
        return 0;
    }
    for (const std::string& word : commandLine.getIgnoredWords()) Diagnostics::ignoredWord(word);
    std::string baseName;
    if (!commandLine.getBaseName(baseName)) {
        Diagnostics::noBaseName();  // nothing to name the files after
        return 1;
    }

    const std::string previewName = Filename::prefixOf(baseName) + ".gif";
    std::vector<std::string> furtherOutputs;
    if (commandLine.wantsPreview()) furtherOutputs.push_back(previewName);
    Conversion conversion(baseName, framesAhead, stdout, activity);
    const Conversion::Result& result = conversion.convert(furtherOutputs);
    if (result.outputClash) return 1;

    // The preview is made from the files just written, once they are
    // closed and before they take their names: from what this run wrote.
    // It takes its own name after theirs.
    bool previewWritten = true;
    Preview preview;
    activity.set("writing the preview");
    if (commandLine.wantsPreview()) {
        if (!result.firstFrameRead) {
            Diagnostics::previewNotWritten(previewName, "no frame was converted");
        } else if (!result.filesWritten || result.firstFrameChanged) {
            Diagnostics::previewNotWritten(previewName, "the frame table and data were not written");
            previewWritten = false;
        } else {
            previewWritten = preview.write(baseName, result.closingRecordSaved, *conversion.getFiles());
        }
    }
    activity.set("putting the files in place");
    conversion.finish();
    if (commandLine.wantsPreview() && result.firstFrameRead && previewWritten) {
        if (result.filesInPlace) {
            previewWritten = preview.putInPlace();
        } else {
            preview.discard();
            Diagnostics::previewNotWritten(previewName, "the frame table and data did not take their names");
            previewWritten = false;
        }
    }
    return result.firstFrameRead && result.endedAtMissingFrame && result.closingRecordSaved &&
                   result.filesWritten && result.filesInPlace && !result.firstFrameChanged &&
                   !result.outputClash && previewWritten
               ? 0
               : 1;
}

// Whether the address space or the data of the process is limited (ulimit
// -v, -d): the stack of the reading thread takes megabytes of either, room
// that the conversion itself may need.
bool memoryIsLimited() {
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit;
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
    }
    return false;
}

// The processors this process may run on (its affinity mask where the
// system has one, as taskset and containers set it); 0 when unknown.
unsigned processorsAvailable() {
#if defined(__linux__) && defined(CPU_COUNT)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

// Memory ran out with no reserve left to tell it in the usual way: the
// lines so far, the message, no file of this run, at once.
void outOfMemoryAtOnce() {
    std::fflush(stdout);
    std::fprintf(stderr, "animconv: out of memory while %s\n", activity.text());
    TemporaryFiles::removeAll();
    _exit(1);
}

// A standard descriptor that is closed is taken by a file that fails every
// transfer (/dev/null opened the other way), so that no output file gets
// its number and receives the console lines: writes to a closed standard
// output then fail, and are told, as a full disk is.
void occupyClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int taken = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
            if (taken >= 0 && taken != fd) close(taken);
        }
}

// After everything else: whether standard output took every line. A lost
// line makes the status 1, with one line on standard error (the system's
// reason when the last flush gives it).
int finishStandardOutput(int status) {
    const int error = std::fflush(stdout) != 0 ? errno : 0;
    if (error == 0 && !std::ferror(stdout)) return status;
    if (error != 0) std::fprintf(stderr, "animconv: write error: %s\n", std::strerror(error));
    else std::fputs("animconv: write error\n", stderr);
    return 1;
}

}  // namespace

int animconvProgram(int argc, char** argv, unsigned framesAhead) {
    occupyClosedStandardDescriptors();
    // A reader of standard output that has gone (a closed pipe) makes the
    // writes fail, as a full disk does, instead of ending the run unseen.
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFiles::handleTerminationSignals();
    // With one processor the reading thread only takes turns with the
    // conversion, and every frame handed over costs two switches between
    // them: the frames are read in turn.
    if (memoryIsLimited() || processorsAvailable() == 1) framesAhead = 0;
    activity.set("starting");
    int status;
    if (!OutOfMemory::guard(outOfMemoryAtOnce)) {
        std::fputs("animconv: out of memory while starting\n", stderr);
        return finishStandardOutput(1);
    }
    try {
        status = convert(argc, argv, framesAhead);
    } catch (const std::bad_alloc&) {
        // The lines printed so far come first.
        std::fflush(stdout);
        std::fprintf(stderr, "animconv: out of memory while %s\n", activity.text());
        status = 1;
    }
    OutOfMemory::unguard();
    return finishStandardOutput(status);
}

#ifndef ANIMCONV_LIBRARY
int main(int argc, char** argv) { return animconvProgram(argc, argv, FrameReader::defaultFramesAhead); }
#endif
