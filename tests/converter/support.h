// Test-side knowledge of the converter's formats, written from their
// descriptions and not from the converter's code: a PCX writer, the tile
// layout both ways, a decoder of the compressed records, a player that
// applies frame records, and a reader of the frame table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PcxFile;

namespace conv {

using Bytes = std::vector<std::uint8_t>;

constexpr int width = 320;
constexpr int height = 200;
constexpr int pixelCount = width * height;
constexpr int tileDataLength = 51200;
constexpr int firstRecordLength = 51723;

Bytes toBytes(const std::string& s);
std::string toString(const Bytes& b);
std::string hex(const Bytes& b);

// Deterministic pseudo-random numbers for the tests (xorshift).
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t next();
    std::uint32_t below(std::uint32_t n) { return next() % n; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 24); }

private:
    std::uint64_t state;
};

// ---- pictures and SNES form ----

// The SNES colour of an 8-bit RGB triple: 5 bits each, red lowest.
std::uint16_t snesColour(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// The 256 SNES colours of a 768-byte RGB palette.
std::vector<std::uint16_t> snesPalette(const Bytes& rgb);

// Tile data of a picture, pixel by pixel and bit by bit from the layout:
// tile (column c, row r) covers picture columns 32 + 8c.. and rows 8r..;
// byte 16p + 2y + k of a tile is plane 2p + k of pixel row y, leftmost
// pixel in bit 7.
Bytes tilesFromPixels(const Bytes& pixels);
// The colour numbers of the middle 256 columns that tile data describes,
// as a 320 x 200 picture whose outer columns hold `border`.
Bytes pixelsFromTiles(const Bytes& tiles, std::uint8_t border = 0);

// ---- PCX files ----

struct PcxHeader {
    std::uint8_t manufacturer = 10;
    std::uint8_t version = 5;
    std::uint8_t encoding = 1;
    std::uint8_t bitsPerPixel = 8;
    std::uint16_t xMax = 319;
    std::uint16_t yMax = 199;
    std::uint8_t planes = 1;
    std::uint16_t bytesPerLine = 320;
};

Bytes pcxHeader(const PcxHeader& h);
// Run-length codes of the pixels as PCX writes them: runs of up to 63 equal
// bytes as C0 + n, v; single bytes below C0 as they are. With
// runsCrossRows, runs go on from one row into the next.
Bytes pcxPixelCodes(const Bytes& pixels, bool runsCrossRows);
// A whole 256-colour PCX file: header, codes, 0x0C, palette.
Bytes makePcx(const Bytes& pixels, const Bytes& rgb, bool runsCrossRows = false,
              const PcxHeader& h = PcxHeader());

// A random RGB palette; a grey ramp.
Bytes randomPalette(Random& random);
Bytes greyPalette();

// ---- netpbm files ----

struct Pnm {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 for PGM, 3 for PPM
    Bytes samples;
};
Pnm readPnm(const std::string& path);  // raw P5 or P6 with maxval 255

// ---- the compressed record format ----

// Decodes the codes at codes[start...] into a record of length bytes:
// first (length + 1) / 2 even bytes, then length / 2 odd bytes. Returns ""
// and sets `used` to the number of code bytes consumed, or an error text.
std::string decodeRecord(const Bytes& codes, std::size_t start, std::size_t length, Bytes& record,
                         std::size_t& used);
// Checks the rules of the compressor's own output that decoding alone does
// not show: no code 0x00, no two equal neighbours in a literal, every code
// as long as it can be (a literal below 128 bytes is not followed by a
// literal nor by a repeat of its last byte; a repeat below 128 is not
// followed by its own value). "" when all hold.
std::string checkCodeRules(const Bytes& codes, std::size_t length);

// ---- frame records ----

struct Frame {
    std::vector<std::uint16_t> palette = std::vector<std::uint16_t>(256, 0);
    Bytes tiles = Bytes(tileDataLength, 0);
    bool operator==(const Frame& o) const { return palette == o.palette && tiles == o.tiles; }
};

// A picture of colour blocks with 500 random pixels, its own for every
// seed: frames made of them share some tiles and differ in many colours.
// `shift` moves every block's colour (0: the same blocks in every picture).
struct Picture {
    Bytes pixels;
    Bytes rgb;
    Frame frame() const { return Frame{snesPalette(rgb), tilesFromPixels(pixels)}; }
};
Picture blockPicture(std::uint64_t seed, std::uint8_t shift = 0);

// Applies frame records in order to a palette and a 51200-byte tile image,
// checking each record against the format as it goes.
class Player {
public:
    // Returns "" or what is wrong with the record. A difference record may
    // not hold tile entries above 2048 bytes; the complete record may.
    std::string apply(const Bytes& record, bool complete);
    Frame frame;
    int colourEntries = 0;  // of the last record
    int tileEntries = 0;
    int breakMarkers = 0;
};

// ---- output files ----

struct TableEntry {
    std::uint32_t position;
    std::uint16_t unpackedLength;
};
// Reads a frame table: 6-byte entries up to the terminator of six 0xFF,
// which must end the file. "" or an error.
std::string readTable(const Bytes& table, std::vector<TableEntry>& entries);
// File offset of a bank position: bank (upper 16 bits) x 32768 + offset.
std::uint32_t offsetOfPosition(std::uint32_t position);

// Plays a whole run back from its two files: every record is decoded from
// where its table entry points, must end exactly where the next one starts
// (the last one at the end of the file), and is applied. `frames` receives
// the frame after each record, `compressedLengths` each record's length in
// the data file. "" or an error.
std::string playFiles(const Bytes& table, const Bytes& data, std::vector<Frame>& frames,
                      std::vector<std::size_t>& compressedLengths,
                      std::vector<std::uint16_t>& recordLengths);

}  // namespace conv

// Builds PcxFile objects in memory and reaches the decoding steps; a friend
// of PcxFile.
class PcxFileProbe {
public:
    // A frame with the given SNES colours and tile data.
    static std::unique_ptr<PcxFile> frame(const conv::Frame& f);
    static std::unique_ptr<PcxFile> frame(const std::vector<std::uint16_t>& palette,
                                          const conv::Bytes& tiles);
    // getBitPlane on a picture given as 64000 colour numbers.
    static std::uint8_t bitPlane(const conv::Bytes& pixels, int tileColumn, int tileRow,
                                 int pixelRow, int plane);
    // Tile data made the slow way: getBitPlane for every tile, plane pair,
    // pixel row and plane, in the order of the tile layout.
    static conv::Bytes tilesByBitPlanes(const conv::Bytes& pixels);
    // True while a frame still holds its decoded pixels.
    static bool holdsPixels(const PcxFile& f);
    // The frame's palette and tiles.
    static conv::Frame contents(const PcxFile& f);
};
