#include "conversion.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "animator.h"
#include "compress.h"
#include "diagnostics.h"
#include "filename.h"
#include "filesave.h"
#include "framereader.h"
#include "pcxfile.h"

Conversion::Result Conversion::run(const std::string& baseName, unsigned framesAhead,
                                   std::FILE* console, Activity& activity) {
    Result result;
    const std::string prefix = Filename::prefixOf(baseName);
    std::error_code noFrameZero;
    if (std::filesystem::exists(Filename::frameName(prefix, 0), noFrameZero))
        Diagnostics::frameZeroNotRead(Filename::frameName(prefix, 0));

    std::unique_ptr<Filename> filename(new Filename(baseName));
    std::unique_ptr<FileSaver> fileSaver(new FileSaver(baseName, console));
    std::unique_ptr<FrameReader> frameReader(new FrameReader(*filename, framesAhead));
    Animator animator;
    Compressor compressor;
    std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[Animator::recordBufferLength]);
    // A compressed record can be longer than the record itself.
    std::unique_ptr<std::uint8_t[]> compressed(
        new std::uint8_t[Compressor::maxCompressedLength(Animator::recordBufferLength)]);
    std::unique_ptr<PcxFile> previousFrame;
    std::unique_ptr<PcxFile> currentFrame;
    std::uint8_t frameRead = 0;

    // Compresses and stores the record now in the record buffer and prints
    // its line under the name of the frame it leads to.
    auto saveRecord = [&](std::uint16_t recordLength, const std::string& frameName) {
        const std::uint32_t compressedLength =
            compressor.compress(record.get(), recordLength, compressed.get());
        fileSaver->saveData(compressed.get(), compressedLength, recordLength);
        std::fprintf(console, "%s : (%u) %u\n", frameName.c_str(), static_cast<unsigned>(recordLength),
                     static_cast<unsigned>(compressedLength));
        ++result.recordsSaved;
        result.animationTotal += recordLength;
        result.compressedTotal += compressedLength;
    };

    std::string firstFrameName;
    unsigned frameNumber = 1;
    activity.set("reading frame %u", frameNumber);
    previousFrame = frameReader->next(firstFrameName, frameRead);
    result.firstFrameRead = frameRead != 0;

    if (!result.firstFrameRead) {
        Diagnostics::firstFrameRefused(firstFrameName, baseName, previousFrame->getRefusal());
    } else {
        result.framesConverted = 1;
        saveRecord(animator.writeOutFirstScreenData(*previousFrame, record.get()), firstFrameName);

        // Up to the first frame that cannot be read: a number with no file
        // ends the animation (frame files with higher numbers are said to
        // be left out), a file that is refused says why.
        std::string frameName;
        std::string lastFrameName = firstFrameName;
        std::uint64_t lastFrameNumber = 1;
        while (frameRead) {
            activity.set("reading frame %u", ++frameNumber);
            currentFrame = frameReader->next(frameName, frameRead);
            if (!frameRead) {
                const PcxFile::Refusal& refusal = currentFrame->getRefusal();
                result.endedAtMissingFrame = refusal.reason == PcxFile::noFile;
                if (!result.endedAtMissingFrame) {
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
            ++result.framesConverted;
            previousFrame = std::move(currentFrame);
            lastFrameName.swap(frameName);
            ++lastFrameNumber;
        }

        // Back from the last frame to frame 1, read from its file again.
        activity.set("reading frame 1 again for the closing record");
        currentFrame = frameReader->next(frameName, frameRead);
        result.closingRecordSaved = frameRead != 0;
        if (result.closingRecordSaved)
            saveRecord(animator.evaluateDifferences(*previousFrame, *currentFrame, record.get()),
                       firstFrameName);
        else
            Diagnostics::closingFrameRefused(firstFrameName, currentFrame->getRefusal());
    }

    std::fprintf(console, "%lu animation bytes\n", static_cast<unsigned long>(result.animationTotal));
    std::fprintf(console, "%lu compressed bytes\n", static_cast<unsigned long>(result.compressedTotal));

    frameReader.reset();
    filename.reset();
    result.filesWritten = fileSaver->close();
    fileSaver.reset();
    previousFrame.reset();
    currentFrame.reset();
    return result;
}
