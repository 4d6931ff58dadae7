#include "output/romimage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/runstate.h"
#include "explain/explain.h"
#include "output/filebeside.h"
#include "output/objectbuffer.h"
#include "pseudo/padding.h"
#include "source/inputfiles.h"

namespace {

constexpr uint32_t bankSize = 0x8000;
constexpr long copierHeaderSize = 512;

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
    if (orgAddress < 0 || PC < 0) return layout;
    layout.fileBytes = static_cast<uint32_t>(imageBytesBetween(orgAddress, PC));
    uint32_t intoBank = static_cast<uint32_t>(PC) & (bankSize - 1);
    if (intoBank != 0) layout.fillBytes = bankSize - intoBank;
    return layout;
}

// Opens the object file for reading at its first image byte; null on failure.
FILE* openImageSource() {
    FILE* file = std::fopen(objectFilename.c_str(), "rb");
    if (!file && errno == ENOMEM) throw std::bad_alloc();
    if (!file) return nullptr;
    if (buildSMCfile && std::fseek(file, copierHeaderSize, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

// Reads the image bytes from `offset` on, at most one bank of them, into
// workArea: the object file's bytes while the layout has any, zero bytes after
// them. Returns the number of bytes, or 0 when the file delivers fewer bytes
// than the passes wrote.
uint32_t readImageBlock(FILE* source, const ImageLayout& layout, uint32_t offset) {
    uint32_t length = layout.size() - offset < bankSize ? layout.size() - offset : bankSize;
    uint32_t fromFile = 0;
    if (offset < layout.fileBytes)
        fromFile = layout.fileBytes - offset < length ? layout.fileBytes - offset : length;
    if (fromFile > 0 && std::fread(workArea, 1, fromFile, source) != fromFile) return 0;
    std::memset(workArea + fromFile, 0, length - fromFile);
    return length;
}

// Puts the checksum words into the block of the image that starts at
// `offset`, where they fall into it.
void placeChecksum(uint32_t offset, uint32_t length, uint16_t checksum) {
    uint16_t complement = static_cast<uint16_t>(~checksum);
    const uint8_t words[4] = {static_cast<uint8_t>(complement), static_cast<uint8_t>(complement >> 8),
                              static_cast<uint8_t>(checksum), static_cast<uint8_t>(checksum >> 8)};
    for (uint32_t i = 0; i < 4; ++i)
        if (complementOffset + i >= offset && complementOffset + i - offset < length)
            workArea[complementOffset + i - offset] = words[i];
}

// The checksum of the LoROM image, read once from the object file: the four
// bytes of the checksum words count as $FF $FF $00 $00, the sum of any
// complementary pair. False when the file cannot be read as the passes wrote it.
bool computeChecksum(const ImageLayout& layout, uint16_t* checksum) {
    FILE* source = openImageSource();
    if (!source) return false;
    std::vector<uint32_t> bankSums;
    bool complete = true;
    for (uint32_t offset = 0; offset < layout.size(); offset += bankSize) {
        uint32_t length = readImageBlock(source, layout, offset);
        if (length == 0) {
            complete = false;
            break;
        }
        if (offset == 0) {
            uint16_t counted = 0x0000;  // gives the bytes $FF $FF $00 $00
            placeChecksum(0, length, counted);
        }
        uint32_t sum = 0;
        for (uint32_t i = 0; i < length; ++i) sum += workArea[i];
        bankSums.push_back(sum);
    }
    std::fclose(source);
    if (!complete) return false;
    *checksum = mirroredChecksum(bankSums.data(), static_cast<uint32_t>(bankSums.size()));
    return true;
}

// Copies the image to the open sfc file, with the checksum words when
// `withChecksum`. False when the object file cannot be read or a write fails
// (the system's reason in *writeError).
bool copyImage(FILE* sfc, const ImageLayout& layout, bool withChecksum, uint16_t checksum, int* writeError) {
    FILE* source = openImageSource();
    if (!source) return false;
    bool ok = true;
    for (uint32_t offset = 0; ok && offset < layout.size(); offset += bankSize) {
        uint32_t length = readImageBlock(source, layout, offset);
        if (length == 0) {
            ok = false;
            break;
        }
        if (withChecksum) placeChecksum(offset, length, checksum);
        if (std::fwrite(workArea, 1, length, sfc) != length) {
            *writeError = errno;
            ok = false;
        }
    }
    std::fclose(source);
    return ok;
}

// "Error: cannot open sfc file" or "Error: cannot write sfc file", on
// standard output and with "explain" on standard error with the system's
// reason (0: none known).
void sfcFailure(bool opening, int systemError) {
    std::printf(opening ? "Error: cannot open sfc file\n" : "Error: cannot write sfc file\n");
    if (explainErrors)
        explainFileProblem(true, opening ? "cannot open sfc file" : "cannot write sfc file", sfcFilename, systemError);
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

int16_t writeRomImage() {
    ImageLayout layout = layoutFromPasses();
    bool loROM = orgAddress >= 0 && (orgAddress & 0xFFFF) == 0x8000;
    if (!loROM) {
        std::printf("Warning: org is not at the start of a bank, sfc file is not a LoROM image\n");
        if (explainErrors) explainFileProblem(false, "org is not at the start of a bank, not a LoROM image", sfcFilename);
    }
    bool withChecksum = loROM && layout.size() > checksumOffset + 1;

    uint16_t checksum = 0;
    bool readable = !withChecksum || computeChecksum(layout, &checksum);
    // The image is written whole under a name of its own and only then
    // takes the sfc file's name: a build that is killed or fails on the way
    // leaves the earlier file or none, never a part that looks finished.
    std::string temporaryName;
    FILE* sfc = createBeside(sfcFilename, temporaryName);
    if (!sfc) {
        sfcFailure(true, errno);
        return 0;
    }
    // The image goes out in whole banks: a buffer of two takes them with
    // few calls to the system, as the object file's does.
    static char sfcBuffer[2 * bankSize];
    std::setvbuf(sfc, sfcBuffer, _IOFBF, sizeof sfcBuffer);
    int writeError = 0;
    bool ok;
    try {
        ok = readable && copyImage(sfc, layout, withChecksum, checksum, &writeError);
    } catch (const std::bad_alloc&) {
        std::fclose(sfc);
        unlink(temporaryName.c_str());
        throw;
    }
    PlaceResult placed = putInPlace(sfc, ok, temporaryName, sfcFilename, &writeError);
    if (placed == PlaceResult::writeFailed) {
        sfcFailure(false, writeError);
        removeRomImage();
        return 0;
    }
    // A folder of that name is in the way, or the folder takes no new name.
    if (placed == PlaceResult::renameFailed) {
        sfcFailure(true, writeError);
        return 0;
    }
    return 1;
}

void removeRomImage() {
    // Never an input: the source may be named NAME.sfc, or be included.
    if (sfcFilename != sourceFilename && !isInputFile(sfcFilename)) unlink(sfcFilename.c_str());
}
