// Readers and writers of the converter's file formats, written from the
// formats themselves and sharing no code with the converter: the PCX picture
// and its SNES palette and tiles, the compressed record format and the frame
// record format with a player that applies records to a frame. The fuzz
// targets and the stress tests use them as the independent side of every
// comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace formats {

constexpr int width = 320;
constexpr int height = 200;
constexpr int pixelCount = width * height;   // 64000
constexpr int colours = 256;
constexpr int tileDataLength = 51200;        // 25 rows of 32 tiles of 64 bytes
constexpr int completeRecordLength = 51723;
constexpr int recordBufferLength = 64000;
constexpr std::uint16_t endMarker = 0xFFFF;
constexpr std::uint16_t breakMarker = 0xFFFE;

// ---- PCX pictures (320 x 200, one plane of 8 bits, palette behind 0x0C) ----

struct Picture {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(pixelCount);  // row after row
    std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(3 * colours);    // r, g, b per entry
};

// Reads a PCX file's bytes as the converter must: the 128-byte header with
// 8 bits per pixel, 1 plane and 320 bytes per line (no other field counts);
// run-length pixels counted over the whole picture until 64000 are stored (a
// run that passes the 64000th pixel is cut there); the 0x0C marker directly
// behind; 768 palette bytes. False when the file must be refused.
bool readPcx(const std::string& bytes, Picture& picture);

// A valid PCX file of the picture. Runs of up to 63 equal pixels are coded
// across row ends; a pixel of 0xC0 or more that stands alone is coded as a
// run of one.
std::string writePcx(const Picture& picture);

// ---- SNES form of a frame ----

struct Frame {
    std::uint16_t palette[colours] = {};
    std::vector<std::uint8_t> tiles = std::vector<std::uint8_t>(tileDataLength);
    bool operator==(const Frame& other) const;
    bool operator!=(const Frame& other) const { return !(*this == other); }
};

// The SNES colour of an RGB entry: 5 bits each, red lowest, bit 15 clear.
std::uint16_t snesColour(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Palette and 8-bit-per-pixel tiles of the middle 256 columns: tile number
// = tile row x 32 + tile column, 64 bytes per tile, 4 plane pairs of 8 rows,
// the even plane's byte first, bit 7 the leftmost pixel.
Frame snesFrame(const Picture& picture);

// The pixels of the middle 256 columns that give `tiles` (the inverse of the
// tile layout); the other columns of `picture` are left as they are.
void setPixelsFromTiles(const std::vector<std::uint8_t>& tiles, Picture& picture);

// ---- Compressed records ----

// Decodes one compressed record of `recordLength` bytes from `codes`
// (at most `available` bytes): the even stream gives (L + 1) / 2 bytes, the
// odd stream L / 2; a code may not reach from one stream into the other.
// On success `record` holds the bytes and `used` the code bytes read.
// On failure `why` says what is wrong.
bool decompress(const std::uint8_t* codes, std::size_t available, std::size_t recordLength,
                std::vector<std::uint8_t>& record, std::size_t& used, std::string& why);

// The rules that make the code stream the compressor's and no other valid
// one: no repeat of one (code 0x00); no two equal neighbours inside a
// literal; a literal shorter than 128 inside a stream is followed by a repeat
// of another value; a repeat shorter than 128 inside a stream is followed by
// a code that starts with another value. "" when they hold.
std::string canonicalViolation(const std::uint8_t* codes, std::size_t used, std::size_t recordLength);

// The most code bytes a record of `recordLength` bytes can need: a stream of
// m bytes takes at most (4m + 2) / 3 (a literal of one between repeats of
// two is the costliest pattern, x x y x x y ...).
std::size_t worstCompressedLength(std::size_t recordLength);

// ---- Frame records ----

struct ColourEntry {
    int first;
    int count;  // colours
};

struct TileEntry {
    int offset;  // bytes
    int count;   // bytes
    bool breakBefore;
};

struct RecordShape {
    std::vector<ColourEntry> colourEntries;
    std::vector<TileEntry> tileEntries;
};

// Applies the record to `frame`, checking the format as it goes: colour
// entries of 2 to 512 bytes (even) inside the palette, the end marker; tile
// entries at even offsets of 2 to `maxTileEntry` bytes (even) inside the
// tile data, each possibly behind one break marker, the end marker; nothing
// left over. Fills `shape`. On failure `why` says what is wrong and `frame`
// may be partly changed.
bool playRecord(const std::uint8_t* record, std::size_t length, int maxTileEntry, Frame& frame,
                RecordShape& shape, std::string& why);

// Little-endian 16-bit value at p.
inline unsigned word(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

}  // namespace formats
