#include "pcxfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "outofmemory.h"
#include "tileconversion.h"

namespace {

const int headerLength = 128;
const std::uint8_t pcxMaker = 0x0A;   // the first byte of every PCX file
const int bitsPerPixelOffset = 3;
const int windowOffset = 4;           // xMin, yMin, xMax, yMax: 16 bits each
const int planesOffset = 65;
const int bytesPerLineOffset = 66;    // 16 bits, low byte first
const std::uint8_t runFlags = 0xC0;   // a byte at or above this starts a run
const std::uint8_t runLengthMask = 0x3F;
const std::uint8_t paletteMarker = 0x0C;
// A run is stored as 64 bytes, its longest length, whatever its length, so
// the last one may write up to 64 bytes behind the picture.
const int pixelSlack = 64;
// Frame files are some tens of kilobytes.
const std::size_t readBufferSize = 1 << 16;

// Hands out the bytes of a stream one by one but fetches them from the
// library in blocks, so that decoding a frame costs a few calls, not one
// per byte. Only ever reads forward from where the stream stands.
class BlockReader {
public:
    explicit BlockReader(std::FILE* file) : file(file) {}

    bool next(std::uint8_t& byte) {
        if (position == length && !refill()) return false;
        byte = block[position++];
        return true;
    }

    // The bytes fetched but not yet handed out, without fetching more.
    std::size_t buffered() const { return length - position; }
    const std::uint8_t* current() const { return block + position; }
    void skip(std::size_t count) { position += count; }

    // Copies the next count bytes into destination; false when the stream
    // ends first, with the bytes that were there in `copied`.
    bool read(std::uint8_t* destination, std::size_t count, std::size_t& copied) {
        copied = 0;
        while (count > 0) {
            if (position == length && !refill()) return false;
            std::size_t part = length - position;
            if (part > count) part = count;
            std::memcpy(destination, block + position, part);
            position += part;
            destination += part;
            count -= part;
            copied += part;
        }
        return true;
    }

private:
    bool refill() {
        length = std::fread(block, 1, sizeof block, file);
        position = 0;
        return length != 0;
    }

    std::FILE* file;
    std::size_t position = 0;
    std::size_t length = 0;
    std::uint8_t block[8192];
};


}  // namespace

PcxFile::PcxFile(const std::string& fileName, std::uint8_t& readOk) {
    Workspace workspace;
    read(fileName, readOk, workspace);
}

PcxFile::PcxFile(const std::string& fileName, std::uint8_t& readOk, Workspace& workspace) {
    read(fileName, readOk, workspace);
}

void PcxFile::read(const std::string& fileName, std::uint8_t& readOk, Workspace& workspace) {
    readOk = 0;
    std::FILE* file = openFrameFile(fileName);
    if (!file) return;
    // A frame file of up to this size is read with one call to the system.
    std::unique_ptr<char[]> readBuffer = std::move(workspace.fileBuffer);
    // The buffers go back to the workspace once the file is closed, the
    // pixels with them: a frame holds them only while it is converted.
    auto close = [&] {
        std::fclose(file);
        workspace.fileBuffer = std::move(readBuffer);
        if (pixels) workspace.pixels = std::move(pixels);
    };
    try {
        if (!readBuffer) readBuffer.reset(new char[readBufferSize]);
        std::setvbuf(file, readBuffer.get(), _IOFBF, readBufferSize);
        if (readHeader(file) && decode(file, workspace)) {
            convertToSnesData(workspace);
            readOk = 1;
        } else {
            explainRefusal(file, fileName);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the file is closed before the failure goes on up.
        close();
        throw;
    }
    close();
}

bool PcxFile::readHeader(std::FILE* file) {
    std::uint8_t bytes[headerLength];
    const std::size_t got = std::fread(bytes, 1, headerLength, file);
    const std::size_t leading = sizeof refusal.leadingBytes;
    refusal.leadingLength = static_cast<std::uint8_t>(got < leading ? got : leading);
    std::memcpy(refusal.leadingBytes, bytes, refusal.leadingLength);
    if (got != headerLength) {
        refusal.reason = endsEarly;
        refusal.where = header;
        refusal.bytesFound = static_cast<std::uint32_t>(got);
        return false;
    }
    // What the header says is kept only to explain a refusal: the
    // manufacturer, version, encoding, window and resolution fields are not
    // checked, and the picture is always taken as 320 x 200.
    auto word = [&](int offset) { return static_cast<unsigned>(bytes[offset] | bytes[offset + 1] << 8); };
    refusal.bitsPerPixel = bytes[bitsPerPixelOffset];
    refusal.planes = bytes[planesOffset];
    refusal.width = static_cast<int>(word(windowOffset + 4)) - static_cast<int>(word(windowOffset)) + 1;
    refusal.height = static_cast<int>(word(windowOffset + 6)) - static_cast<int>(word(windowOffset + 2)) + 1;
    refusal.bytesPerLine = word(bytesPerLineOffset);
    return refusal.bitsPerPixel == 8 && refusal.planes == 1 && refusal.bytesPerLine == pictureWidth;
}

bool PcxFile::samePicture(const PcxFile& other) const {
    return snesData && other.snesData && std::memcmp(snesPalette, other.snesPalette, sizeof snesPalette) == 0 &&
           std::memcmp(snesData.get(), other.snesData.get(), snesDataLength) == 0;
}

std::FILE* PcxFile::openFrameFile(const std::string& fileName) {
    const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        explainOpenFailure(fileName, errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        refusal.reason = cannotOpen;
        refusal.systemError = errno;
        close(fd);
        return nullptr;
    }
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    if (!S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            refusal.reason = folder;
        } else {
            refusal.reason = notRegular;
            refusal.kind = S_ISFIFO(st.st_mode) ? fifo : S_ISSOCK(st.st_mode) ? socket : device;
        }
        close(fd);
        return nullptr;
    }
    // Reads of a regular file never wait; the flag goes all the same.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        refusal.reason = cannotOpen;
        refusal.systemError = errno;
        close(fd);
        if (refusal.systemError == ENOMEM) OutOfMemory::raise();
    }
    return file;
}

void PcxFile::explainOpenFailure(const std::string& fileName, int error) {
    std::error_code ignored;
    if (std::filesystem::is_directory(fileName, ignored)) {
        refusal.reason = folder;
    } else if (error == ENOENT) {
        // A link to a file that is gone still stands in the folder, so the
        // animation must not end there without a word.
        refusal.reason = std::filesystem::is_symlink(fileName, ignored) ? brokenLink : noFile;
    } else {
        refusal.reason = cannotOpen;
        refusal.systemError = error;
    }
}

void PcxFile::explainRefusal(std::FILE* file, const std::string& fileName) {
    const int error = errno;
    if (std::ferror(file)) {
        // Some systems open a folder for reading and only refuse to read it.
        std::error_code ignored;
        if (std::filesystem::is_directory(fileName, ignored)) {
            refusal.reason = folder;
        } else {
            refusal.reason = cannotRead;
            refusal.systemError = error;
        }
        return;
    }
    // The header explains a refusal better than where the reading stopped:
    // a 320 x 240 picture fails for want of the marker behind 64000 pixels.
    if (refusal.leadingLength > 0 && refusal.leadingBytes[0] != pcxMaker) {
        refusal.reason = notPcx;
    } else if (refusal.reason == endsEarly && refusal.where == header) {
        // cut short inside the header: nothing more is known
    } else if (refusal.bitsPerPixel != 8 || refusal.planes != 1) {
        refusal.reason = colourDepth;
    } else if (refusal.width != pictureWidth || refusal.height != pictureHeight ||
               refusal.bytesPerLine != pictureWidth) {
        refusal.reason = pictureSize;
    }
}

bool PcxFile::decode(std::FILE* file, Workspace& workspace) {
    if (workspace.pixels)
        pixels = std::move(workspace.pixels);
    else
        pixels.reset(new std::uint8_t[pixelCount + pixelSlack]);
    std::uint8_t* const picture = pixels.get();
    BlockReader reader(file);

    // Runs are counted over the whole picture, so one may go on from the end
    // of a row into the next. A run that reaches past the last pixel keeps
    // only what fits; the marker is then expected directly behind it.
    std::uint32_t count = 0;
    auto storeRun = [&](std::uint8_t code, std::uint8_t value) {
        std::uint32_t runLength = code & runLengthMask;
        if (runLength > pixelCount - count) runLength = pixelCount - count;
        // Runs are at most 63 bytes: eight word stores, the same for every
        // run, beat a call or a loop. What they write behind the run is
        // overwritten by the pixels that follow.
        const std::uint64_t pattern = value * 0x0101010101010101ull;
        std::uint8_t* const run = picture + count;
        for (int i = 0; i < 64; i += 8) std::memcpy(run + i, &pattern, 8);
        count += runLength;
    };
    while (count < pixelCount) {
        // Codes that lie wholly in the block are decoded straight from it;
        // a code at the end of the block goes through next(), which fetches
        // the next block.
        if (reader.buffered() >= 2) {
            const std::uint8_t* const start = reader.current();
            const std::uint8_t* code = start;
            const std::uint8_t* const lastCodeStart = start + reader.buffered() - 1;
            while (code < lastCodeStart && count < pixelCount) {
                if (*code < runFlags) {
                    picture[count++] = *code++;
                    continue;
                }
                storeRun(code[0], code[1]);
                code += 2;
            }
            reader.skip(static_cast<std::size_t>(code - start));
            continue;
        }
        std::uint8_t code;
        std::uint8_t value;
        if (!reader.next(code) || (code >= runFlags && !reader.next(value))) {
            refusal.reason = endsEarly;
            refusal.where = pixelData;
            refusal.bytesFound = count;
            return false;
        }
        if (code < runFlags) {
            picture[count++] = code;
            continue;
        }
        storeRun(code, value);
    }

    // The palette is the one behind the marker that follows the last pixel,
    // never one found by looking from the end of the file.
    std::uint8_t marker;
    const bool markerByteRead = reader.next(marker);
    if (!markerByteRead || marker != paletteMarker) {
        refusal.reason = noPalette;
        refusal.byteBehindPixels = markerByteRead ? marker : -1;
        return false;
    }
    std::uint8_t rgb[colourCount * 3];
    std::size_t paletteBytes;
    if (!reader.read(rgb, sizeof rgb, paletteBytes)) {
        refusal.reason = endsEarly;
        refusal.where = palette;
        refusal.bytesFound = static_cast<std::uint32_t>(paletteBytes);
        return false;
    }
    for (int i = 0; i < colourCount; ++i) {
        red[i] = rgb[3 * i];
        green[i] = rgb[3 * i + 1];
        blue[i] = rgb[3 * i + 2];
    }
    evaluateSnesPalette();
    return true;
}

void PcxFile::evaluateSnesPalette() {
    for (int i = 0; i < colourCount; ++i)
        snesPalette[i] = static_cast<std::uint16_t>((red[i] >> 3) | (green[i] >> 3) << 5 |
                                                    (blue[i] >> 3) << 10);
}

std::uint8_t PcxFile::getBitPlane(std::uint16_t tileColumn, std::uint16_t tileRow,
                                  std::uint16_t pixelRow, std::uint16_t plane) const {
    const std::uint8_t* pixel = pixels.get() + (tileRow * 8 + pixelRow) * pictureWidth +
                                tileColumn * 8 + firstTileColumnPixel;
    std::uint8_t planeByte = 0;
    for (int i = 0; i < 8; ++i)
        if (pixel[i] >> plane & 1) planeByte |= static_cast<std::uint8_t>(0x80 >> i);
    return planeByte;
}

void PcxFile::convertToSnesData(Workspace& workspace) {
    // The same bytes as getBitPlane gives for every tile, pixel row and
    // plane, made eight plane bytes of a pixel row at once.
    if (workspace.tiles)
        snesData = std::move(workspace.tiles);
    else
        snesData.reset(new std::uint8_t[snesDataLength]);
    TileConversion::convert(TileConversion::fastest(), pixels.get(), snesData.get(),
                            workspace.framesForAnotherThread);
}
