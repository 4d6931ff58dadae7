#include "conversion.h"

#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <utility>

#include "animator.h"
#include "compress.h"
#include "diagnostics.h"
#include "filename.h"
#include "filesave.h"
#include "framereader.h"

namespace {

bool identify(const std::string& fileName, PcxFile::Identity& identity) {
    struct stat st;
    if (stat(fileName.c_str(), &st) != 0) return false;
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

// The frame file from 1 up to the first number with no file that is one of
// outputs (itself, or through a link or another name): true with both
// names.
bool findOutputAmongFrames(const std::string& prefix, const std::vector<std::string>& outputs,
                           std::string& output, std::string& frame) {
    std::vector<std::pair<PcxFile::Identity, const std::string*>> existing;
    for (const std::string& name : outputs) {
        PcxFile::Identity identity;
        if (identify(name, identity)) existing.push_back({identity, &name});
    }
    if (existing.empty()) return false;
    for (std::uint64_t number = 1;; ++number) {
        const std::string frameName = Filename::frameName(prefix, number);
        PcxFile::Identity identity;
        if (!identify(frameName, identity)) return false;
        for (const auto& e : existing)
            if (e.first == identity) {
                output = *e.second;
                frame = frameName;
                return true;
            }
    }
}

}  // namespace

Conversion::Conversion(const std::string& baseName, unsigned framesAhead, std::FILE* console, Activity& activity)
    : baseName(baseName), prefix(Filename::prefixOf(baseName)), framesAhead(framesAhead), console(console),
      activity(activity) {}

// A run given up on the way (out of memory while the preview was made, say)
// leaves nothing that looks like its result.
Conversion::~Conversion() {
    if (fileSaver && !finished) discardAll();
}

void Conversion::discardAll() {
    std::string frame;
    const bool clash = outputIsFrameRead(fileSaver->getTableFileName(), frame) ||
                       outputIsFrameRead(fileSaver->getDataFileName(), frame);
    fileSaver->discard(!clash);
}

Conversion::Result Conversion::run(const std::string& baseName, unsigned framesAhead, std::FILE* console,
                                   Activity& activity) {
    Conversion conversion(baseName, framesAhead, console, activity);
    conversion.convert();
    return conversion.finish();
}

const Conversion::Result& Conversion::convert(const std::vector<std::string>& furtherOutputs) {
    std::vector<std::string> outputs = {prefix + ".SAF", prefix + ".SAD"};
    outputs.insert(outputs.end(), furtherOutputs.begin(), furtherOutputs.end());
    std::string output, frame;
    if (findOutputAmongFrames(prefix, outputs, output, frame)) {
        Diagnostics::outputIsFrame(output, frame);
        result.outputClash = true;
        return result;
    }
    try {
        convertFrames();
    } catch (const std::bad_alloc&) {
        // Nothing of a run that ran out of memory is left to be taken for
        // its result.
        if (fileSaver) {
            fileSaver->close();
            discardAll();
        }
        finished = true;
        throw;
    }
    return result;
}

void Conversion::convertFrames() {
    std::error_code noFrameZero;
    if (std::filesystem::exists(Filename::frameName(prefix, 0), noFrameZero))
        Diagnostics::frameZeroNotRead(Filename::frameName(prefix, 0));

    std::unique_ptr<Filename> filename(new Filename(baseName));
    fileSaver.reset(new FileSaver(baseName, console));
    std::unique_ptr<FrameReader> frameReader(new FrameReader(*filename, framesAhead));
    Animator animator;
    // The compressor's buffers take some hundred kilobytes: on the heap,
    // where running out is told, not on the stack.
    std::unique_ptr<Compressor> compressor(new Compressor);
    std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[Animator::recordBufferLength]);
    // A compressed record can be longer than the record itself.
    std::unique_ptr<std::uint8_t[]> compressed(
        new std::uint8_t[Compressor::maxCompressedLength(Animator::recordBufferLength)]);
    // Frame 1 as first read is kept for the closing record.
    std::unique_ptr<PcxFile> firstFrame;
    std::unique_ptr<PcxFile> previousFrame;
    std::unique_ptr<PcxFile> currentFrame;
    std::uint8_t frameRead = 0;
    framesRead.reserve(64);

    // Compresses and stores the record now in the record buffer and prints
    // its line under the name of the frame it leads to.
    auto saveRecord = [&](std::uint16_t recordLength, const std::string& frameName) {
        const std::uint32_t compressedLength =
            compressor->compress(record.get(), recordLength, compressed.get());
        fileSaver->saveData(compressed.get(), compressedLength, recordLength);
        std::fprintf(console, "%s : (%u) %u\n", frameName.c_str(), static_cast<unsigned>(recordLength),
                     static_cast<unsigned>(compressedLength));
        ++result.recordsSaved;
        result.animationTotal += recordLength;
        result.compressedTotal += compressedLength;
    };
    auto noteFrame = [&](const PcxFile& frame, const std::string& name) {
        if (frame.getIdentity().inode != 0 || frame.getIdentity().device != 0)
            framesRead.push_back({frame.getIdentity(), name});
    };

    std::string firstFrameName;
    unsigned frameNumber = 1;
    activity.set("reading frame %u", frameNumber);
    firstFrame = frameReader->next(firstFrameName, frameRead);
    result.firstFrameRead = frameRead != 0;

    if (!result.firstFrameRead) {
        Diagnostics::firstFrameRefused(firstFrameName, baseName, firstFrame->getRefusal());
    } else {
        noteFrame(*firstFrame, firstFrameName);
        result.framesConverted = 1;
        saveRecord(animator.writeOutFirstScreenData(*firstFrame, record.get()), firstFrameName);

        // Up to the first frame that cannot be read: a number with no file
        // ends the animation (frame files with higher numbers are said to
        // be left out), a file that is refused says why.
        std::string frameName;
        std::string lastFrameName = firstFrameName;
        std::uint64_t lastFrameNumber = 1;
        const PcxFile* previous = firstFrame.get();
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
            noteFrame(*currentFrame, frameName);
            saveRecord(animator.evaluateDifferences(*previous, *currentFrame, record.get()), frameName);
            ++result.framesConverted;
            frameReader->giveBack(std::move(previousFrame));
            previousFrame = std::move(currentFrame);
            previous = previousFrame.get();
            lastFrameName.swap(frameName);
            ++lastFrameNumber;
        }

        // Back from the last frame to frame 1 as it was first read.
        activity.set("making the closing record");
        saveRecord(animator.evaluateDifferences(*previous, *firstFrame, record.get()), firstFrameName);
        result.closingRecordSaved = true;

        // Frame 1 read once more: a file that changed during the run makes
        // the files a mix of two versions of it.
        activity.set("reading frame 1 again");
        currentFrame = frameReader->next(frameName, frameRead);
        if (!frameRead) {
            Diagnostics::firstFrameChanged(firstFrameName, &currentFrame->getRefusal());
            result.firstFrameChanged = true;
        } else if (!currentFrame->samePicture(*firstFrame)) {
            Diagnostics::firstFrameChanged(firstFrameName, nullptr);
            result.firstFrameChanged = true;
        } else {
            noteFrame(*currentFrame, firstFrameName);
        }
    }

    std::fprintf(console, "%lu animation bytes\n", static_cast<unsigned long>(result.animationTotal));
    std::fprintf(console, "%lu compressed bytes\n", static_cast<unsigned long>(result.compressedTotal));

    frameReader.reset();
    filename.reset();
    result.filesWritten = fileSaver->close();
}

bool Conversion::outputIsFrameRead(const std::string& output, std::string& frameName) const {
    PcxFile::Identity identity;
    if (!identify(output, identity)) return false;
    for (const auto& frame : framesRead)
        if (frame.first == identity) {
            frameName = frame.second;
            return true;
        }
    return false;
}

const Conversion::Result& Conversion::finish() {
    if (finished || !fileSaver) return result;
    finished = true;
    std::string frame;
    for (const std::string* output : {&fileSaver->getTableFileName(), &fileSaver->getDataFileName()})
        if (outputIsFrameRead(*output, frame)) {
            // Made a frame's other name during the run: it stays as it is.
            Diagnostics::outputIsFrame(*output, frame);
            result.outputClash = true;
            fileSaver->discard(false);
            return result;
        }
    if (!result.filesWritten || result.firstFrameChanged) {
        fileSaver->discard(true);  // no output is a frame read, as just seen
        return result;
    }
    result.filesInPlace = fileSaver->putInPlace();
    return result;
}
