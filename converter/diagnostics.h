// Diagnostics: the converter's messages on standard error, each one line
// with the prefix "animconv: ". Standard output keeps the record lines and
// totals alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pcxfile.h"

class Diagnostics {
public:
    // Frame 1, fileName, was not read: the name, why, and how the names are
    // made from baseName as the user gave it.
    static void firstFrameRefused(const std::string& fileName, const std::string& baseName,
                                  const PcxFile::Refusal& refusal);

    // A later frame file, fileName, exists but was refused; the animation
    // ends at lastFrameName, the last frame converted.
    static void frameRefused(const std::string& fileName, const PcxFile::Refusal& refusal,
                             const std::string& lastFrameName);

    // Frame 1, read again at the end of the run, was refused this time
    // (refusal) or holds another picture (null): the files are not written.
    static void firstFrameChanged(const std::string& fileName, const PcxFile::Refusal* refusal);

    // An output file is one of the frames (the same file through a link or
    // another name): nothing is written.
    static void outputIsFrame(const std::string& outputName, const std::string& frameName);

    // The animation ended at fileName, a frame number with no file, after
    // lastFrameName, while `later` files with higher frame numbers exist.
    static void framesLeftOut(const std::string& fileName, const std::string& lastFrameName, std::uint64_t later);

    // fileName, frame 0000, exists: frames are counted from 1.
    static void frameZeroNotRead(const std::string& fileName);

    // An argument that is no option word was ignored.
    static void ignoredWord(const std::string& word);

    // Nothing usable was typed at the prompt.
    static void noBaseName();

    // A record (named after the frame it leads to) that the console shows
    // over more than one blank period: periods of them, transferBytes of
    // colours and tiles sent.
    static void blankPeriods(const std::string& frameName, unsigned periods, std::uint32_t transferBytes);

    // The records of more than one blank period, summed up in one line:
    // `wipes` of the `frames` frame changes, over fewest to most video
    // frames; the first record of the most, named after its frame, with its
    // transferBytes.
    static void wipeSummary(std::size_t wipes, std::size_t frames, unsigned fewest, unsigned most,
                            const std::string& longestFrameName, std::uint32_t longestTransferBytes);

    // An output file could not be created; error is the system's reason
    // (an errno value).
    static void outputNotCreated(const std::string& fileName, int error);

    // The preview file was not written, and why.
    static void previewNotWritten(const std::string& fileName, const std::string& why);

    // Why a file was refused, as one clause: "no such file", "24 bits per
    // pixel in 3 planes, needs 8 bits in 1 plane (256 colours)", ...
    static std::string describe(const PcxFile::Refusal& refusal);

private:
    static void print(const std::string& line);
};
