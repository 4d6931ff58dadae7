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
// Why a frame was not taken goes to standard error (Diagnostics), and so do
// the frame files that are not read: a frame 0000, and frames behind a gap
// in the numbers. Exit status 0 when frame 1 was converted, both output
// files were written, the sequence ended at a frame number with no file
// and, with preview, the GIF was written; 1 otherwise.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <unistd.h>

#include "animator.h"
#include "commandline.h"
#include "compress.h"
#include "diagnostics.h"
#include "filename.h"
#include "filesave.h"
#include "framereader.h"
#include "pcxfile.h"
#include "preview.h"

namespace {

// What the conversion is doing, for the message when memory runs out. A
// fixed buffer: the message must not need memory itself.
char activity[512] = "starting";

void setActivity(const char* what, unsigned frameNumber = 0) {
    std::snprintf(activity, sizeof activity, what, frameNumber);
}

}  // namespace

// Frames read ahead of the one being compressed. The test suite builds the
// program once more with none, to compare the outputs of the two.
#ifndef ANIMCONV_FRAMES_AHEAD
#define ANIMCONV_FRAMES_AHEAD FrameReader::defaultFramesAhead
#endif

namespace {

// The whole conversion; returns the exit status. Throws std::bad_alloc when
// memory runs out, after everything it made has been closed as after any
// other failure (the records written so far stay).
int convert(int argc, char** argv) {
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

    const std::string prefix = Filename::prefixOf(baseName);
    std::error_code noFrameZero;
    if (std::filesystem::exists(Filename::frameName(prefix, 0), noFrameZero))
        Diagnostics::frameZeroNotRead(Filename::frameName(prefix, 0));

    std::unique_ptr<Filename> filename(new Filename(baseName));
    std::unique_ptr<FileSaver> fileSaver(new FileSaver(baseName));
    std::unique_ptr<FrameReader> frameReader(new FrameReader(*filename, ANIMCONV_FRAMES_AHEAD));
    Animator animator;
    Compressor compressor;
    std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[Animator::recordBufferLength]);
    // A compressed record can be longer than the record itself.
    std::unique_ptr<std::uint8_t[]> compressed(
        new std::uint8_t[Compressor::maxCompressedLength(Animator::recordBufferLength)]);
    std::unique_ptr<PcxFile> previousFrame;
    std::unique_ptr<PcxFile> currentFrame;
    std::uint8_t frameRead = 0;
    std::uint32_t animationTotal = 0;
    std::uint32_t compressedTotal = 0;

    // Compresses and stores the record now in the record buffer and prints
    // its line under the name of the frame it leads to.
    auto saveRecord = [&](std::uint16_t recordLength, const std::string& frameName) {
        const std::uint32_t compressedLength =
            compressor.compress(record.get(), recordLength, compressed.get());
        fileSaver->saveData(compressed.get(), compressedLength, recordLength);
        std::printf("%s : (%u) %u\n", frameName.c_str(), static_cast<unsigned>(recordLength),
                    static_cast<unsigned>(compressedLength));
        animationTotal += recordLength;
        compressedTotal += compressedLength;
    };

    std::string firstFrameName;
    unsigned frameNumber = 1;
    setActivity("reading frame %u", frameNumber);
    previousFrame = frameReader->next(firstFrameName, frameRead);
    const bool firstFrameRead = frameRead != 0;
    bool endedAtMissingFrame = false;  // rather than at a refused one
    bool closingRecordSaved = false;

    if (!firstFrameRead) {
        Diagnostics::firstFrameRefused(firstFrameName, baseName, previousFrame->getRefusal());
    } else {
        saveRecord(animator.writeOutFirstScreenData(*previousFrame, record.get()), firstFrameName);

        // Up to the first frame that cannot be read: a number with no file
        // ends the animation (frame files with higher numbers are said to
        // be left out), a file that is refused says why.
        std::string frameName;
        std::string lastFrameName = firstFrameName;
        std::uint64_t lastFrameNumber = 1;
        while (frameRead) {
            setActivity("reading frame %u", ++frameNumber);
            currentFrame = frameReader->next(frameName, frameRead);
            if (!frameRead) {
                const PcxFile::Refusal& refusal = currentFrame->getRefusal();
                endedAtMissingFrame = refusal.reason == PcxFile::noFile;
                if (!endedAtMissingFrame) {
                    Diagnostics::frameRefused(frameName, refusal, lastFrameName);
                } else {
                    const std::uint64_t later = Filename::countFramesAbove(prefix, lastFrameNumber + 1);
                    if (later > 0) Diagnostics::framesLeftOut(frameName, lastFrameName, later);
                }
                currentFrame.reset();
                break;
            }
            saveRecord(animator.evaluateDifferences(*previousFrame, *currentFrame, record.get()),
                       frameName);
            previousFrame = std::move(currentFrame);
            lastFrameName.swap(frameName);
            ++lastFrameNumber;
        }

        // Back from the last frame to frame 1, read from its file again.
        setActivity("reading frame 1 again for the closing record");
        currentFrame = frameReader->next(frameName, frameRead);
        closingRecordSaved = frameRead != 0;
        if (closingRecordSaved)
            saveRecord(animator.evaluateDifferences(*previousFrame, *currentFrame, record.get()),
                       firstFrameName);
        else
            Diagnostics::closingFrameRefused(firstFrameName, currentFrame->getRefusal());
    }

    std::printf("%lu animation bytes\n", static_cast<unsigned long>(animationTotal));
    std::printf("%lu compressed bytes\n", static_cast<unsigned long>(compressedTotal));

    frameReader.reset();
    filename.reset();
    const bool filesWritten = fileSaver->close();
    fileSaver.reset();
    previousFrame.reset();
    currentFrame.reset();

    // The preview is made from the files just written, once they are closed.
    bool previewWritten = true;
    setActivity("writing the preview");
    if (commandLine.wantsPreview()) {
        if (firstFrameRead)
            previewWritten = Preview().write(baseName, closingRecordSaved);
        else
            Diagnostics::previewNotWritten(Filename::prefixOf(baseName) + ".gif", "no frame was converted");
    }
    return firstFrameRead && endedAtMissingFrame && closingRecordSaved && filesWritten && previewWritten ? 0 : 1;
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

int main(int argc, char** argv) {
    occupyClosedStandardDescriptors();
    int status;
    try {
        status = convert(argc, argv);
    } catch (const std::bad_alloc&) {
        // The lines printed so far come first.
        std::fflush(stdout);
        std::fprintf(stderr, "animconv: out of memory while %s\n", activity);
        status = 1;
    }
    return finishStandardOutput(status);
}
