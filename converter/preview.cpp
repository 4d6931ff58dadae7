#include "preview.h"

#include <gif_lib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#include <unistd.h>

#include "diagnostics.h"
#include "filename.h"
#include "filesave.h"
#include "streamdecoder.h"
#include "streamformat.h"
#include "tempfiles.h"

namespace {

const int colourResolution = 8;  // bits per channel
using StreamFormat::colourCount;
using StreamFormat::tileBytes;
using StreamFormat::tileColumns;
using StreamFormat::tileDataLength;
static_assert(Preview::width == 8 * tileColumns && Preview::height == 8 * StreamFormat::tileRows,
              "a GIF frame shows the tiles of a record");

// The application extension that makes a GIF loop: NETSCAPE2.0, then
// sub-block 1 with the loop count 0, for ever.
const char netscape[] = "NETSCAPE2.0";
const GifByteType loopForever[3] = {1, 0, 0};

// GifErrorString gives null for a code it does not know, and null must not be added to a
// std::string.
std::string gifError(const char* what, int code) {
    return std::string(what) + ": " + (GifErrorString(code) ? GifErrorString(code) : "giflib failed");
}

}  // namespace

// UserData is the pointer given to EGifOpen. Returning the short count lets giflib notice the
// failure; only the first errno is kept, as later calls may change it.
int Preview::writeBytes(GifFileType* gif, const std::uint8_t* bytes, int length) {
    Preview* const preview = static_cast<Preview*>(gif->UserData);
    const std::size_t written = std::fwrite(bytes, 1, static_cast<std::size_t>(length), preview->file);
    if (written != static_cast<std::size_t>(length) && preview->writeError == 0) preview->writeError = errno;
    return static_cast<int>(written);
}

Preview::~Preview() { discard(); }

bool Preview::write(const std::string& baseName, bool withClosingRecord, const FileSaver& files) {
    StreamDecoder decoder({files.getTableTemporaryName(), files.getTableFileName(), files.getTableLength()},
                          {files.getDataTemporaryName(), files.getDataFileName(), files.getDataLength()});
    return write(baseName, withClosingRecord, decoder);
}

bool Preview::write(const std::string& baseName, bool withClosingRecord) {
    StreamDecoder decoder(Filename::prefixOf(baseName));
    return write(baseName, withClosingRecord, decoder) && putInPlace();
}

bool Preview::putInPlace() {
    if (temporaryName.empty()) return false;
    if (TemporaryFiles::putInPlace(temporaryName, fileName)) {
        temporaryName.clear();
        return true;
    }
    Diagnostics::previewNotWritten(fileName, std::string("cannot be created: ") + std::strerror(errno));
    discard();
    return false;
}

void Preview::discard() {
    if (!temporaryName.empty()) TemporaryFiles::remove(temporaryName);
    temporaryName.clear();
}

bool Preview::write(const std::string& baseName, bool withClosingRecord, StreamDecoder& decoder) {
    discard();
    fileName = Filename::prefixOf(baseName) + ".gif";
    if (!decoder.isOpen()) {
        Diagnostics::previewNotWritten(fileName, decoder.getError());
        return false;
    }
    // The GIF is written whole under a name of its own and only then takes
    // its name: a run that is killed or fails on the way leaves the earlier
    // file or none, never a part of one.
    file = TemporaryFiles::createBeside(fileName, temporaryName);
    if (!file) {
        temporaryName.clear();
        Diagnostics::previewNotWritten(fileName, std::string("cannot be created: ") + std::strerror(errno));
        return false;
    }
    int code = 0;
    writeError = 0;
    std::string why;
    try {
        gif = EGifOpen(this, writeBytes, &code);
        why = gif ? playAll(decoder, baseName, withClosingRecord) : gifError("giflib", code);
    } catch (const std::bad_alloc&) {
        if (gif) EGifCloseFile(gif, &code);
        gif = nullptr;
        std::fclose(file);
        file = nullptr;
        discard();
        throw;
    }
    if (gif && EGifCloseFile(gif, &code) == GIF_ERROR && why.empty()) why = gifError("writing", code);
    gif = nullptr;
    // A short write leaves the stream's error flag set; a full disk may only
    // show when fclose flushes the last buffer.
    const bool writeFailed = std::ferror(file) != 0;
    // On the disk before it takes the name, so that after a power cut the
    // name holds the earlier GIF or this one, not an empty file.
    if (!writeFailed && why.empty() && (std::fflush(file) != 0 || fsync(fileno(file)) != 0) && writeError == 0)
        writeError = errno;
    if (std::fclose(file) != 0 && writeError == 0) writeError = errno;
    if (writeFailed || writeError != 0)
        why = std::string("writing failed: ") + std::strerror(writeError != 0 ? writeError : EIO);
    file = nullptr;
    if (!why.empty()) {
        discard();
        Diagnostics::previewNotWritten(fileName, why);
        return false;
    }
    return true;
}

// The notes of the records that the console shows over more than one
// blank period, said when the preview pass ends (also when it fails): each
// on a line of its own while there are at most namedWipes of them, else one
// line that sums them up and names the longest.
struct Preview::WipeNotes {
    static const std::size_t namedWipes = 3;
    struct Note {
        std::string frameName;
        unsigned periods;
        std::uint32_t transferBytes;
    };
    std::vector<Note> named;      // the first namedWipes
    std::size_t count = 0;
    std::size_t frames = 0;       // frame changes played so far
    unsigned fewest = 0, most = 0;
    Note longest{"", 0, 0};

    void add(const std::string& frameName, unsigned periods, std::uint32_t transferBytes) {
        if (named.size() < namedWipes) named.push_back({frameName, periods, transferBytes});
        if (count++ == 0 || periods < fewest) fewest = periods;
        if (periods > most) {
            most = periods;
            longest = {frameName, periods, transferBytes};
        }
    }
    void say() const {
        if (count <= namedWipes) {
            for (const Note& note : named) Diagnostics::blankPeriods(note.frameName, note.periods, note.transferBytes);
        } else {
            Diagnostics::wipeSummary(count, frames, fewest, most, longest.frameName, longest.transferBytes);
        }
    }
};

std::string Preview::playAll(StreamDecoder& decoder, const std::string& baseName, bool withClosingRecord) {
    WipeNotes wipes;
    const std::string why = playRecords(decoder, baseName, withClosingRecord, wipes);
    wipes.say();
    return why;
}

std::string Preview::playRecords(StreamDecoder& decoder, const std::string& baseName, bool withClosingRecord,
                                 WipeNotes& wipes) {
    const std::size_t records = decoder.getRecordCount();
    const std::size_t frames = withClosingRecord ? records - 1 : records;
    if (records == 0 || frames == 0) return "the files hold no record";
    if (!beginGif()) return gifError("writing", gif->Error);

    // Record i leads to frame i + 1; the closing record back to frame 1.
    Filename names(baseName);
    std::string firstFrameName, frameName;
    names.getNextFilename(firstFrameName);
    std::unique_ptr<std::uint8_t[]> firstPicture(new std::uint8_t[2 * colourCount + tileDataLength]);
    for (std::size_t i = 0; i < records; ++i) {
        if (i > 0 && i < frames) names.getNextFilename(frameName);
        const std::string& name = i == 0 || i == frames ? firstFrameName : frameName;
        if (!decoder.playNextRecord()) return decoder.getError();
        const unsigned periods = decoder.getBreakMarkers() + 1;
        if (periods > 1) wipes.add(name, periods, decoder.getTransferBytes());
        wipes.frames = i;
        if (i == 0) {
            std::memcpy(firstPicture.get(), decoder.getSnesPalette(), 2 * colourCount);
            std::memcpy(firstPicture.get() + 2 * colourCount, decoder.getSnesData(), tileDataLength);
        }
        if (i < frames) {
            if (!addFrame(decoder, delayOf(i))) return gifError("writing", gif->Error);
        } else if (std::memcmp(firstPicture.get(), decoder.getSnesPalette(), 2 * colourCount) ||
                   std::memcmp(firstPicture.get() + 2 * colourCount, decoder.getSnesData(),
                               tileDataLength)) {
            return "the closing record does not lead back to frame 1";
        }
    }
    if (!decoder.dataEndsBehindLastRecord()) return decoder.getError();
    return "";
}

bool Preview::beginGif() {
    // Extension blocks need GIF89a, and the version must be chosen before EGifPutScreenDesc writes
    // it. The length 11 leaves out the string's closing zero.
    EGifSetGifVersion(gif, true);
    // No global colour table: every frame brings its own palette.
    return EGifPutScreenDesc(gif, width, height, colourResolution, 0, nullptr) != GIF_ERROR &&
           EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
           EGifPutExtensionBlock(gif, 11, netscape) != GIF_ERROR &&
           EGifPutExtensionBlock(gif, sizeof loopForever, loopForever) != GIF_ERROR &&
           EGifPutExtensionTrailer(gif) != GIF_ERROR;
}

bool Preview::addFrame(const StreamDecoder& decoder, int delay) {
    GraphicsControlBlock control;
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const std::size_t extensionLength = EGifGCBToExtension(&control, extension);

    GifColorType colours[colourCount];
    const std::uint16_t* palette = decoder.getSnesPalette();
    for (int i = 0; i < colourCount; ++i) {
        colours[i].Red = widen(palette[i] & 0x1F);
        colours[i].Green = widen(palette[i] >> 5 & 0x1F);
        colours[i].Blue = widen(palette[i] >> 10 & 0x1F);
    }
    ColorMapObject* map = GifMakeMapObject(colourCount, colours);
    if (!map) return false;
    const bool described =
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionLength), extension) != GIF_ERROR &&
        EGifPutImageDesc(gif, 0, 0, width, height, false, map) != GIF_ERROR;
    GifFreeMapObject(map);  // giflib keeps a copy
    if (!described) return false;

    std::uint8_t pixels[width * height];
    pixelsFromTiles(decoder.getSnesData(), pixels);
    for (int y = 0; y < height; ++y)
        if (EGifPutLine(gif, pixels + y * width, width) == GIF_ERROR) return false;
    return true;
}

void Preview::pixelsFromTiles(const std::uint8_t* tiles, std::uint8_t* pixels) {
    // Byte 16p + 2r + k of a tile holds plane 2p + k of pixel row r, the
    // leftmost pixel in bit 7.
    for (int y = 0; y < height; ++y) {
        // A pixel row has two bytes in each plane pair, hence the factor 2: y = 10 starts one row
        // of tiles down, 4 bytes in.
        const std::uint8_t* tileRow = tiles + (y / 8) * tileColumns * tileBytes + 2 * (y % 8);
        for (int column = 0; column < tileColumns; ++column) {
            const std::uint8_t* tile = tileRow + column * tileBytes;
            std::uint8_t* out = pixels + y * width + column * 8;
            for (int x = 0; x < 8; ++x) {
                unsigned colour = 0;
                // Plane 5, for example, is read 33 bytes behind the row's first byte: 16 * 2 + 1.
                for (int plane = 0; plane < 8; ++plane)
                    colour |= ((tile[16 * (plane >> 1) + (plane & 1)] >> (7 - x)) & 1u) << plane;
                out[x] = static_cast<std::uint8_t>(colour);
            }
        }
    }
}
