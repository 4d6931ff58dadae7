#include "output/romimage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/options.h"
#include "core/runstate.h"
#include "explain/explain.h"
#include "output/filebeside.h"
#include "output/objectbuffer.h"
#include "pseudo/padding.h"
#include "source/inputfiles.h"

namespace {

constexpr uint32_t bankSize = 0x8000;

// The image as the object file and the final fill make it up: `fileBytes`
// assembled bytes behind the copier header (if any), then `fillBytes` zero
// bytes to the end of the last bank.
struct ImageLayout {
    uint32_t fileBytes = 0;
    uint32_t fillBytes = 0;
    uint32_t size() const { return fileBytes + fillBytes; }
};

// What pass 2 wrote, from its org to the PC it left (after the final fill of
// a ROM image build), and the fill that an object build lacks.
ImageLayout layoutFromPasses() {
    ImageLayout layout;
    if (run.orgAddress < 0 || run.PC < 0) return layout;
    layout.fileBytes = static_cast<uint32_t>(imageBytesBetween(run.orgAddress, run.PC));
    uint32_t intoBank = static_cast<uint32_t>(run.PC) & (bankSize - 1);
    if (intoBank != 0) layout.fillBytes = bankSize - intoBank;
    return layout;
}

// The image of this run while pass 2 writes it.
struct RunImage {
    // The image under way: its temporary file, with its name, or the reason
    // (an errno value) why none could be created.
    FILE* imageFile = nullptr;
    std::string imageTemporaryName;
    int imageCreationError = 0;
    // The image goes out in whole banks: a buffer of two takes them with
    // few calls to the system, as the object file's does.
    char buffer[2 * bankSize];
};
RunImage image;

// Reads `length` bytes at `offset` of the image file into workArea; false
// when the file does not hold them.
bool readImageBlock(int fd, uint32_t offset, uint32_t length) {
    uint32_t got = 0;
    while (got < length) {
        ssize_t n = pread(fd, objectBuffer.workArea + got, length - got, static_cast<off_t>(offset) + got);
        if (n <= 0) return false;
        got += static_cast<uint32_t>(n);
    }
    return true;
}

// Puts the checksum words into the block of the image that starts at
// `offset`, where they fall into it.
void placeChecksum(uint32_t offset, uint32_t length, uint16_t checksum) {
    uint16_t complement = static_cast<uint16_t>(~checksum);
    const uint8_t words[4] = {static_cast<uint8_t>(complement), static_cast<uint8_t>(complement >> 8),
                              static_cast<uint8_t>(checksum), static_cast<uint8_t>(checksum >> 8)};
    for (uint32_t i = 0; i < 4; ++i)
        if (complementOffset + i >= offset && complementOffset + i - offset < length)
            objectBuffer.workArea[complementOffset + i - offset] = words[i];
}

// The checksum of the LoROM image in the file `fd`, this run's own: the four
// bytes of the checksum words count as $FF $FF $00 $00, the sum of any
// complementary pair. False when the file does not hold the whole image.
bool computeChecksum(int fd, const ImageLayout& layout, uint16_t* checksum) {
    std::vector<uint32_t> bankSums;
    for (uint32_t offset = 0; offset < layout.size(); offset += bankSize) {
        uint32_t length = layout.size() - offset < bankSize ? layout.size() - offset : bankSize;
        if (!readImageBlock(fd, offset, length)) return false;
        if (offset == 0) {
            uint16_t counted = 0x0000;  // gives the bytes $FF $FF $00 $00
            placeChecksum(0, length, counted);
        }
        uint32_t sum = 0;
        for (uint32_t i = 0; i < length; ++i) sum += objectBuffer.workArea[i];
        bankSums.push_back(sum);
    }
    *checksum = mirroredChecksum(bankSums.data(), static_cast<uint32_t>(bankSums.size()));
    return true;
}

// Writes the checksum words into the image file `fd`.
bool writeChecksum(int fd, uint16_t checksum) {
    placeChecksum(complementOffset, 4, checksum);  // into workArea's first four bytes
    return pwrite(fd, objectBuffer.workArea, 4, complementOffset) == 4;
}

// "Error: cannot open sfc file" or "Error: cannot write sfc file", on
// standard output and with "explain" on standard error with the system's
// reason (0: none known).
void sfcFailure(const Options& options, bool opening, int systemError) {
    std::printf(opening ? "Error: cannot open sfc file\n" : "Error: cannot write sfc file\n");
    if (options.explainErrors)
        explainFileProblem(true, opening ? "cannot open sfc file" : "cannot write sfc file", options.sfcFilename,
                           systemError);
}

}  // namespace

uint16_t mirroredChecksum(const uint32_t* bankSums, uint32_t banks) {
    if (banks == 0) return 0;
    uint32_t whole = 1;  // the largest power of two not above banks
    while (whole <= banks / 2) whole *= 2;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < whole; ++i) sum += bankSums[i];
    uint32_t rest = banks - whole;
    if (rest == 0) return static_cast<uint16_t>(sum);
    uint32_t mirrored = 1;  // the rest as it is mirrored: the next power of two
    while (mirrored < rest) mirrored *= 2;
    uint32_t restSum = mirroredChecksum(bankSums + whole, rest);
    return static_cast<uint16_t>(sum + restSum * (whole / mirrored));
}

void startRomImage(const Options& options) {
    discardRomImage();
    image.imageCreationError = 0;
    image.imageFile = createBeside(options.sfcFilename, image.imageTemporaryName);
    if (!image.imageFile) {
        image.imageCreationError = errno;
        return;
    }
    std::setvbuf(image.imageFile, image.buffer, _IOFBF, sizeof image.buffer);
    objectBuffer.imageCopyPtr = image.imageFile;
}

int16_t writeRomImage(const Options& options) {
    objectBuffer.imageCopyPtr = nullptr;
    ImageLayout layout = layoutFromPasses();
    bool loROM = run.orgAddress >= 0 && (run.orgAddress & 0xFFFF) == 0x8000;
    if (!loROM) {
        std::printf("Warning: org is not at the start of a bank, sfc file is not a LoROM image\n");
        if (options.explainErrors)
            explainFileWarning(warnImageNotLoROM, options.sfcFilename);
    }
    bool withChecksum = loROM && layout.size() > checksumOffset + 1;
    if (!image.imageFile) {
        sfcFailure(options, true, image.imageCreationError);
        return 0;
    }
    // The copy holds what pass 2 wrote; the fill of an object build follows.
    for (uint32_t fill = layout.fillBytes; fill > 0;) {
        uint32_t block = fill < static_cast<uint32_t>(workAreaSize) ? fill : static_cast<uint32_t>(workAreaSize);
        std::fwrite(nullBytes, 1, block, image.imageFile);
        fill -= block;
    }
    int writeError = 0;
    bool ok = std::fflush(image.imageFile) == 0 && !std::ferror(image.imageFile);
    if (!ok) writeError = errno;
    int fd = fileno(image.imageFile);
    struct stat written;
    // The copy holds at least the image (an org that moved past the end of
    // the address space may have left more behind it, which is not image).
    if (ok && (fstat(fd, &written) != 0 || written.st_size < static_cast<off_t>(layout.size()) ||
               (written.st_size > static_cast<off_t>(layout.size()) && ftruncate(fd, layout.size()) != 0))) {
        writeError = errno;
        ok = false;
    }
    uint16_t checksum = 0;
    if (ok && withChecksum && !(computeChecksum(fd, layout, &checksum) && writeChecksum(fd, checksum))) {
        writeError = errno;
        ok = false;
    }
    FILE* file = image.imageFile;
    image.imageFile = nullptr;
    switch (putInPlace(file, ok, true, image.imageTemporaryName, options.sfcFilename, &writeError)) {
    case PlaceResult::placed:
        return 1;
    case PlaceResult::writeFailed:
        sfcFailure(options, false, writeError);
        removeRomImage(options);
        return 0;
    case PlaceResult::renameFailed:
        // A folder of that name is in the way, or the folder takes no new name.
        sfcFailure(options, true, writeError);
        return 0;
    }
    return 0;
}

void discardRomImage() {
    objectBuffer.imageCopyPtr = nullptr;
    if (!image.imageFile) return;
    discardBeside(image.imageFile, image.imageTemporaryName);
    image.imageFile = nullptr;
}

void removeRomImage(const Options& options) {
    discardRomImage();
    // Never an input: the source may be named NAME.sfc, or be included.
    const std::string& name = options.sfcFilename;
    if (name != options.sourceFilename && !isInputFile(name)) unlink(name.c_str());
}
