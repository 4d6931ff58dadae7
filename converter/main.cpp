// animconv: turns an animation, drawn as numbered 256-colour PCX pictures
// of 320 x 200 pixels (walk0001.pcx, walk0002.pcx, ...), into SNES data:
// walk.SAD holds the compressed frame records, walk.SAF where each starts.
// Frame 1 is stored whole, every later frame as its changes from the frame
// before, and a last record leads from the final frame back to frame 1 so
// that the animation can loop.
//
//   animconv [basename]     without a base name it is asked for
//
// Exit status 0 when frame 1 was converted and both output files were
// written, 1 otherwise.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "animator.h"
#include "compress.h"
#include "filename.h"
#include "filesave.h"
#include "pcxfile.h"

namespace {

// Reads one word from standard input as "%s" would: leading white space is
// skipped and the word ends at the next white space. A word of any length
// is taken whole. False at the end of input before a word.
bool readWord(std::string& word) {
    word.clear();
    int c;
    while ((c = std::getchar()) != EOF && std::isspace(c)) {}
    for (; c != EOF && !std::isspace(c); c = std::getchar()) word += static_cast<char>(c);
    return !word.empty();
}

}  // namespace

int main(int argc, char** argv) {
    std::string baseName;
    if (argc > 1) {
        baseName = argv[1];
    } else {
        std::printf("Filename> ");
        std::fflush(stdout);
        if (!readWord(baseName)) return 1;  // nothing to name the files after
    }

    std::unique_ptr<Filename> filename(new Filename(baseName));
    std::unique_ptr<FileSaver> fileSaver(new FileSaver(baseName));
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
    filename->getNextFilename(firstFrameName);
    previousFrame.reset(new PcxFile(firstFrameName, frameRead));
    const bool firstFrameRead = frameRead != 0;

    if (firstFrameRead) {
        saveRecord(animator.writeOutFirstScreenData(*previousFrame, record.get()), firstFrameName);

        // Up to the first frame that cannot be read, for whatever reason.
        std::string frameName;
        while (frameRead) {
            filename->getNextFilename(frameName);
            currentFrame.reset(new PcxFile(frameName, frameRead));
            if (!frameRead) {
                currentFrame.reset();
                break;
            }
            saveRecord(animator.evaluateDifferences(*previousFrame, *currentFrame, record.get()),
                       frameName);
            previousFrame = std::move(currentFrame);
        }

        // Back from the last frame to frame 1, read from its file again.
        currentFrame.reset(new PcxFile(firstFrameName, frameRead));
        if (frameRead)
            saveRecord(animator.evaluateDifferences(*previousFrame, *currentFrame, record.get()),
                       firstFrameName);
    }

    std::printf("%lu animation bytes\n", static_cast<unsigned long>(animationTotal));
    std::printf("%lu compressed bytes\n", static_cast<unsigned long>(compressedTotal));

    filename.reset();
    const bool filesWritten = fileSaver->close();
    fileSaver.reset();
    previousFrame.reset();
    currentFrame.reset();
    return firstFrameRead && filesWritten ? 0 : 1;
}
