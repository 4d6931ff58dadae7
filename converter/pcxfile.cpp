#include "pcxfile.h"

#include <cstring>

namespace {

const int headerLength = 128;
const int bitsPerPixelOffset = 3;
const int planesOffset = 65;
const int bytesPerLineOffset = 66;    // 16 bits, low byte first
const std::uint8_t runFlags = 0xC0;   // a byte at or above this starts a run
const std::uint8_t runLengthMask = 0x3F;
const std::uint8_t paletteMarker = 0x0C;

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
    // ends first.
    bool read(std::uint8_t* destination, std::size_t count) {
        while (count > 0) {
            if (position == length && !refill()) return false;
            std::size_t part = length - position;
            if (part > count) part = count;
            std::memcpy(destination, block + position, part);
            position += part;
            destination += part;
            count -= part;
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

// Transposes the 8 x 8 bit matrix held in x, where bit 8r + c is row r,
// column c: afterwards bit 8r + c holds what bit 8c + r held. Three
// rounds swap ever larger blocks across the diagonal.
inline std::uint64_t transposeBits(std::uint64_t x) {
    std::uint64_t t;
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

}  // namespace

PcxFile::PcxFile(const std::string& fileName, std::uint8_t& readOk) {
    readOk = 0;
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) return;
    if (readHeader(file) && decode(file)) {
        convertToSnesData();
        pixels.reset();
        readOk = 1;
    }
    std::fclose(file);
}

bool PcxFile::readHeader(std::FILE* file) {
    std::uint8_t header[headerLength];
    if (std::fread(header, 1, headerLength, file) != headerLength) return false;
    // The manufacturer, version, encoding, window and resolution fields are
    // not looked at: the picture is always taken as 320 x 200.
    const unsigned bytesPerLine = header[bytesPerLineOffset] | header[bytesPerLineOffset + 1] << 8;
    return header[bitsPerPixelOffset] == 8 && header[planesOffset] == 1 &&
           bytesPerLine == pictureWidth;
}

bool PcxFile::decode(std::FILE* file) {
    pixels.reset(new std::uint8_t[pixelCount]);
    std::uint8_t* const picture = pixels.get();
    BlockReader reader(file);

    // Runs are counted over the whole picture, so one may go on from the end
    // of a row into the next. A run that reaches past the last pixel keeps
    // only what fits; the marker is then expected directly behind it.
    std::uint32_t count = 0;
    auto storeRun = [&](std::uint8_t code, std::uint8_t value) {
        std::uint32_t runLength = code & runLengthMask;
        if (runLength > pixelCount - count) runLength = pixelCount - count;
        std::memset(picture + count, value, runLength);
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
        if (!reader.next(code)) return false;
        if (code < runFlags) {
            picture[count++] = code;
            continue;
        }
        std::uint8_t value;
        if (!reader.next(value)) return false;
        storeRun(code, value);
    }

    // The palette is the one behind the marker that follows the last pixel,
    // never one found by looking from the end of the file.
    std::uint8_t marker;
    if (!reader.next(marker) || marker != paletteMarker) return false;
    std::uint8_t palette[colourCount * 3];
    if (!reader.read(palette, sizeof palette)) return false;
    for (int i = 0; i < colourCount; ++i) {
        red[i] = palette[3 * i];
        green[i] = palette[3 * i + 1];
        blue[i] = palette[3 * i + 2];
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

void PcxFile::convertToSnesData() {
    // Gives the same bytes as getBitPlane for every tile, pixel row and
    // plane, but makes the eight plane bytes of a pixel row at once by
    // transposing the row's 8 x 8 bits.
    snesData.reset(new std::uint8_t[snesDataLength]);
    std::uint8_t* tile = snesData.get();
    for (int tileRow = 0; tileRow < tileRows; ++tileRow) {
        for (int tileColumn = 0; tileColumn < tileColumns; ++tileColumn, tile += tileBytes) {
            const std::uint8_t* row = pixels.get() + tileRow * 8 * pictureWidth +
                                      firstTileColumnPixel + tileColumn * 8;
            for (int pixelRow = 0; pixelRow < 8; ++pixelRow, row += pictureWidth) {
                // Byte 7 - i holds pixel i, so that after the transpose
                // byte b holds plane b with the leftmost pixel in bit 7.
                std::uint64_t bits = 0;
                for (int i = 0; i < 8; ++i) bits = bits << 8 | row[i];
                bits = transposeBits(bits);
                // Plane 2p + k of the row goes to 16p + 2 * pixelRow + k.
                for (int plane = 0; plane < 8; ++plane)
                    tile[16 * (plane >> 1) + 2 * pixelRow + (plane & 1)] =
                        static_cast<std::uint8_t>(bits >> (8 * plane));
            }
        }
    }
}
