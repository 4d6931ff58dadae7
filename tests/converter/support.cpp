#include "support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "pcxfile.h"

namespace conv {

Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string toString(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string hex(const Bytes& b) {
    std::string s;
    // Two hex digits and the closing zero need three of these four chars.
    char t[4];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::snprintf(t, sizeof t, "%02x", b[i]);
        if (i) s += ' ';
        s += t;
    }
    return s;
}

// Each step depends on the whole 64-bit state, so the order of calls decides the numbers. A zero
// state would stay zero for good; the 1 added in the constructor keeps seed 0 from starting there.
// The result is bits 16 to 47 of the state.
std::uint32_t Random::next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint32_t>(state >> 16);
}

// The divisions drop the low three bits of each part. For example (255, 128, 8) gives 31 + 16 * 32
// + 1 * 1024 = 1567, and white gives 32767, so bit 15 stays clear.
std::uint16_t snesColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint16_t>(r / 8 + g / 8 * 32 + b / 8 * 1024);
}

std::vector<std::uint16_t> snesPalette(const Bytes& rgb) {
    std::vector<std::uint16_t> p(256);
    // Reads three bytes per colour without a length check, so rgb has to hold 768 bytes.
    for (int i = 0; i < 256; ++i) p[i] = snesColour(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return p;
}

Bytes tilesFromPixels(const Bytes& pixels) {
    // Starts at zero because the loops only set bits. 800 tiles of 64 bytes fill the 51200 bytes.
    Bytes tiles(tileDataLength, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 32; x < 288; ++x) {
            // Example: the pixel at x = 41, y = 10 lies in tile 1 * 32 + 1 = 33, at bit 6. Its
            // plane 5 goes to byte 64 * 33 + 16 * 2 + 2 * 2 + 1 = 2149.
            const int tile = (y / 8) * 32 + (x - 32) / 8;
            const int bit = 7 - (x - 32) % 8;
            for (int plane = 0; plane < 8; ++plane)
                if (pixels[y * width + x] & (1 << plane))
                    tiles[64 * tile + 16 * (plane / 2) + 2 * (y % 8) + plane % 2] |=
                        static_cast<std::uint8_t>(1 << bit);
        }
    return tiles;
}

Bytes pixelsFromTiles(const Bytes& tiles, std::uint8_t border) {
    // The outer 32 columns on each side are not in the tile data, so they keep the border value. A
    // picture comes back unchanged from tilesFromPixels only if its own borders hold that value.
    Bytes pixels(pixelCount, border);
    for (int y = 0; y < height; ++y)
        for (int x = 32; x < 288; ++x) {
            const int tile = (y / 8) * 32 + (x - 32) / 8;
            const int bit = 7 - (x - 32) % 8;
            // The colour number is put together from one bit of each of the eight planes, using
            // the same byte and bit positions as tilesFromPixels.
            std::uint8_t colour = 0;
            for (int plane = 0; plane < 8; ++plane)
                if (tiles[64 * tile + 16 * (plane / 2) + 2 * (y % 8) + plane % 2] >> bit & 1)
                    colour |= static_cast<std::uint8_t>(1 << plane);
            pixels[y * width + x] = colour;
        }
    return pixels;
}

Bytes pcxHeader(const PcxHeader& h) {
    // Fields that are not set stay zero, among them the left and top edges in bytes 4 to 7. That
    // is why xMax is the width less one: 319 is stored as 0x3F, 0x01, low byte first.
    Bytes header(128, 0);
    header[0] = h.manufacturer;
    header[1] = h.version;
    header[2] = h.encoding;
    header[3] = h.bitsPerPixel;
    header[8] = static_cast<std::uint8_t>(h.xMax);
    header[9] = static_cast<std::uint8_t>(h.xMax >> 8);
    header[10] = static_cast<std::uint8_t>(h.yMax);
    header[11] = static_cast<std::uint8_t>(h.yMax >> 8);
    header[12] = 72;  // resolution
    header[14] = 72;
    header[65] = h.planes;
    header[66] = static_cast<std::uint8_t>(h.bytesPerLine);
    header[67] = static_cast<std::uint8_t>(h.bytesPerLine >> 8);
    header[68] = 1;  // colour palette
    return header;
}

Bytes pcxPixelCodes(const Bytes& pixels, bool runsCrossRows) {
    Bytes codes;
    // With runs across rows the whole picture counts as one row. An empty picture gives no codes
    // either way, as the loop is not entered.
    const std::size_t rowLength = runsCrossRows ? pixels.size() : width;
    for (std::size_t rowStart = 0; rowStart < pixels.size(); rowStart += rowLength) {
        const std::size_t rowEnd = std::min(rowStart + rowLength, pixels.size());
        for (std::size_t i = rowStart; i < rowEnd;) {
            // A run stops at 63 because the count has only the low six bits of its byte. 100 bytes
            // of value 5 become FF 05 and E5 05, that is 63 and 37.
            std::size_t n = 1;
            while (i + n < rowEnd && n < 63 && pixels[i + n] == pixels[i]) ++n;
            // A single byte of 0xC0 or more would be read as a count, so it is written as a run of
            // one: 0xC5 becomes C1 C5.
            if (n == 1 && pixels[i] < 0xC0) {
                codes.push_back(pixels[i]);
            } else {
                codes.push_back(static_cast<std::uint8_t>(0xC0 | n));
                codes.push_back(pixels[i]);
            }
            i += n;
        }
    }
    return codes;
}

Bytes makePcx(const Bytes& pixels, const Bytes& rgb, bool runsCrossRows, const PcxHeader& h) {
    // The header is written as given and not compared with the pixels, so a test can make a file
    // whose header and contents disagree.
    Bytes file = pcxHeader(h);
    const Bytes codes = pcxPixelCodes(pixels, runsCrossRows);
    file.insert(file.end(), codes.begin(), codes.end());
    // This marker stands right before the palette. With 768 palette bytes it is the 769th byte
    // from the end, where readers look for it.
    file.push_back(0x0C);
    file.insert(file.end(), rgb.begin(), rgb.end());
    return file;
}

Bytes randomPalette(Random& random) {
    Bytes rgb(768);
    for (auto& c : rgb) c = random.byte();
    return rgb;
}

Picture blockPicture(std::uint64_t seed, std::uint8_t shift) {
    Random random(seed);
    Picture p{Bytes(pixelCount), randomPalette(random)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels[y * width + x] = static_cast<std::uint8_t>((x / 16) * 7 + (y / 10) * 3 + shift);
    for (int k = 0; k < 500; ++k) p.pixels[random.below(pixelCount)] = random.byte();
    return p;
}

Bytes greyPalette() {
    Bytes rgb(768);
    // Dividing by three gives the three parts of a colour the same value, so colour n is the grey
    // (n, n, n).
    for (int i = 0; i < 768; ++i) rgb[i] = static_cast<std::uint8_t>(i / 3);
    return rgb;
}

Pnm readPnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::string magic;
    int maxval = 0;
    Pnm p;
    in >> magic >> p.width >> p.height >> maxval;
    // Just one byte is skipped: the samples may themselves begin with values that look like white
    // space.
    in.get();  // the one white-space byte before the samples
    // A header that cannot be parsed also ends here, since maxval is then not 255. This includes
    // files with comment lines in the header, which are not supported.
    if ((magic != "P5" && magic != "P6") || maxval != 255)
        throw std::runtime_error(path + " is not a raw 8-bit PGM or PPM");
    p.channels = magic == "P5" ? 1 : 3;
    p.samples.resize(static_cast<std::size_t>(p.width) * p.height * p.channels);
    in.read(reinterpret_cast<char*>(p.samples.data()), static_cast<std::streamsize>(p.samples.size()));
    // A short read is caught by its count; without this the missing samples would pass as zeros.
    if (in.gcount() != static_cast<std::streamsize>(p.samples.size()))
        throw std::runtime_error(path + " is cut short");
    return p;
}

namespace {

// Decodes one stream of `count` bytes; the bytes go to every second
// position of the record from `first` on.
std::string decodeStream(const Bytes& codes, std::size_t& at, std::size_t count, Bytes& record,
                         std::size_t first) {
    std::size_t done = 0;
    // A stream of no bytes takes no codes. On return `at` stands behind the last code used, which
    // is where the next stream begins.
    while (done < count) {
        if (at >= codes.size()) return "codes end after " + std::to_string(done) + " of " +
                                       std::to_string(count) + " bytes of a stream";
        const std::uint8_t code = codes[at++];
        // The low seven bits hold the count less one: 0x05 repeats the next byte six times, 0x83
        // is followed by four literal bytes.
        const std::size_t n = (code & 0x7F) + 1u;
        // Tested before anything is written, which keeps every index below inside the record.
        if (n > count - done) return "a code reaches past its stream";
        if (code < 0x80) {
            if (at >= codes.size()) return "repeat code without its value";
            const std::uint8_t v = codes[at++];
            for (std::size_t i = 0; i < n; ++i) record[first + 2 * (done + i)] = v;
        } else {
            if (n > codes.size() - at) return "literal code without all its bytes";
            for (std::size_t i = 0; i < n; ++i) record[first + 2 * (done + i)] = codes[at++];
        }
        done += n;
    }
    return "";
}

// One code kept in parsed form, because checkCodeRules has to compare neighbouring codes and the
// unpacked bytes no longer show where one ended.
struct Code {
    bool repeat;
    Bytes bytes;  // the value once for a repeat
    std::size_t count;
};

// Walks the codes as decodeStream does, but collects them and unpacks nothing. Codes found before
// a fault stay in `out`.
std::string parseStream(const Bytes& codes, std::size_t& at, std::size_t count,
                        std::vector<Code>& out) {
    std::size_t done = 0;
    while (done < count) {
        if (at >= codes.size()) return "codes end early";
        const std::uint8_t code = codes[at++];
        Code c;
        c.repeat = code < 0x80;
        c.count = (code & 0x7F) + 1u;
        if (c.count > count - done) return "a code reaches past its stream";
        // A repeat has one data byte whatever its count; a literal has as many as it counts.
        const std::size_t dataLength = c.repeat ? 1 : c.count;
        if (dataLength > codes.size() - at) return "code cut short";
        c.bytes.assign(codes.begin() + static_cast<std::ptrdiff_t>(at),
                       codes.begin() + static_cast<std::ptrdiff_t>(at + dataLength));
        at += dataLength;
        done += c.count;
        out.push_back(c);
    }
    return "";
}

}  // namespace

std::string decodeRecord(const Bytes& codes, std::size_t start, std::size_t length, Bytes& record,
                         std::size_t& used) {
    record.assign(length, 0);
    std::size_t at = start;
    // With an odd length the even stream is one byte longer: 51723 splits into 25862 and 25861.
    // The odd codes follow the even ones directly, so the second call goes on from the same `at`
    // and can run only if the first succeeded.
    std::string error = decodeStream(codes, at, (length + 1) / 2, record, 0);
    if (error.empty()) error = decodeStream(codes, at, length / 2, record, 1);
    // Set on failure too, when it tells how far decoding got.
    used = at - start;
    return error;
}

std::string checkCodeRules(const Bytes& codes, std::size_t length) {
    std::size_t at = 0;
    for (std::size_t count : {(length + 1) / 2, length / 2}) {
        // A new list for each stream, so the last even code is not compared with the first odd
        // one; no code could span both.
        std::vector<Code> stream;
        const std::string error = parseStream(codes, at, count, stream);
        if (!error.empty()) return error;
        for (std::size_t i = 0; i < stream.size(); ++i) {
            const Code& c = stream[i];
            const std::string where = "code " + std::to_string(i) + ": ";
            if (c.repeat && c.count == 1) return where + "repeat of one byte (code 0x00)";
            if (!c.repeat)
                for (std::size_t k = 1; k < c.bytes.size(); ++k)
                    if (c.bytes[k] == c.bytes[k - 1]) return where + "two equal bytes in a literal";
            // The last code has no neighbour, and a code of 128 bytes is already at the longest a
            // seven-bit count allows, so what follows it is free.
            if (i + 1 == stream.size() || c.count == 128) continue;
            const Code& next = stream[i + 1];
            if (!c.repeat && !next.repeat) return where + "literal below 128 followed by a literal";
            if (!c.repeat && next.bytes[0] == c.bytes.back())
                return where + "literal ends with the byte that the next repeat repeats";
            // The first data byte of the next code is its first unpacked byte, for repeats and
            // literals alike. So 02 41 followed by 80 41 is reported: it unpacks to four equal
            // bytes that 03 41 would hold in one code.
            if (c.repeat && next.bytes[0] == c.bytes[0])
                return where + "repeat below 128 followed by its own value";
        }
    }
    // Codes past the two streams would decode without complaint, so they are looked for here.
    if (at != codes.size()) return "code bytes left over behind the odd stream";
    return "";
}

namespace {

// Reads low-byte-first words from a record that has to outlive it. `at` may not pass the end of
// the record, or the unsigned subtraction in word() would wrap; apply therefore tests a length
// before it moves `at` itself.
struct RecordReader {
    const Bytes& r;
    std::size_t at = 0;
    bool word(std::uint16_t& v) {
        if (r.size() - at < 2) return false;
        v = static_cast<std::uint16_t>(r[at] | r[at + 1] << 8);
        at += 2;
        return true;
    }
};

}  // namespace

// The frame carries over from call to call, as a difference record only makes sense on top of the
// records before it. The counters start anew each time. When an error is returned, entries ahead
// of the fault have already changed the frame.
std::string Player::apply(const Bytes& record, bool complete) {
    colourEntries = tileEntries = breakMarkers = 0;
    RecordReader in{record};
    std::uint16_t v;
    // Colour section.
    for (;;) {
        if (!in.word(v)) return "record ends in the colour section";
        if (v == 0xFFFF) break;
        // The count is in bytes, two per colour, so 512 covers the full palette.
        if (v == 0 || v % 2 || v > 512) return "bad colour byte count " + std::to_string(v);
        if (in.at >= record.size()) return "no first colour";
        const unsigned firstColour = record[in.at++];
        const unsigned count = v / 2u;
        // The sum may reach 256: one colour from 255 on is the last that fits.
        if (firstColour + count > 256) return "colour entry beyond colour 255";
        for (unsigned i = 0; i < count; ++i) {
            std::uint16_t c;
            if (!in.word(c)) return "colour entry cut short";
            if (c & 0x8000) return "colour with bit 15 set";
            frame.palette[firstColour + i] = c;
        }
        ++colourEntries;
    }
    // Tile section.
    bool afterBreak = false;
    for (;;) {
        if (!in.word(v)) return "record ends in the tile section";
        // Both markers are tested ahead of the range check, since as offsets they would lie beyond
        // the tile data.
        if (v == 0xFFFF) {
            if (afterBreak) return "break marker in front of the end marker";
            break;
        }
        if (v == 0xFFFE) {
            if (afterBreak) return "two break markers in a row";
            if (complete) return "break marker in the complete record";
            afterBreak = true;
            ++breakMarkers;
            continue;
        }
        // A marker counts as used once a tile entry follows it; until then neither another marker
        // nor the section's end is accepted.
        afterBreak = false;
        // Offsets count words, and 25599 is the last: byte 51198.
        if (v > 25599) return "word offset " + std::to_string(v) + " beyond the tile data";
        std::uint16_t count;
        if (!in.word(count)) return "tile entry without byte count";
        const std::size_t offset = 2u * v;
        if (count == 0 || count % 2) return "bad tile byte count " + std::to_string(count);
        if (!complete && count > 2048) return "tile entry of " + std::to_string(count) + " bytes";
        // The offset is at most 51198 here, so the subtraction cannot wrap. This test keeps the
        // copy inside the frame and the next keeps it inside the record.
        if (count > tileDataLength - offset) return "tile entry beyond the tile data";
        if (count > record.size() - in.at) return "tile entry cut short";
        std::memcpy(frame.tiles.data() + offset, record.data() + in.at, count);
        in.at += count;
        ++tileEntries;
    }
    if (in.at != record.size()) return "bytes behind the end marker of the tile section";
    return "";
}

std::string readTable(const Bytes& table, std::vector<TableEntry>& entries) {
    entries.clear();
    if (table.size() % 6) return "table is not made of 6-byte entries";
    if (table.size() < 6) return "table without terminator";
    for (std::size_t at = 0; at + 6 <= table.size(); at += 6) {
        bool terminator = true;
        // All six bytes have to be FF, since a real entry may hold some of them.
        for (int i = 0; i < 6; ++i) terminator = terminator && table[at + i] == 0xFF;
        if (terminator) {
            if (at + 6 != table.size()) return "bytes behind the terminator";
            return "";
        }
        TableEntry e;
        // Position and length are stored low byte first.
        e.position = static_cast<std::uint32_t>(table[at] | table[at + 1] << 8 | table[at + 2] << 16 |
                                                static_cast<std::uint32_t>(table[at + 3]) << 24);
        e.unpackedLength = static_cast<std::uint16_t>(table[at + 4] | table[at + 5] << 8);
        // A bank holds only 32768 bytes, so a larger offset would name a place that belongs to the
        // next bank.
        if ((e.position & 0xFFFF) >= 0x8000) return "bank offset of 32768 or more";
        entries.push_back(e);
    }
    return "table without terminator";
}

std::uint32_t offsetOfPosition(std::uint32_t position) {
    // Banks follow each other in the file without gaps: position 0x00020010 is byte 2 * 32768 + 16
    // = 65552. Offsets of 32768 or more are not caught here but in readTable.
    return (position >> 16) * 32768u + (position & 0xFFFF);
}

std::string playFiles(const Bytes& table, const Bytes& data, std::vector<Frame>& frames,
                      std::vector<std::size_t>& compressedLengths,
                      std::vector<std::uint16_t>& recordLengths) {
    frames.clear();
    compressedLengths.clear();
    recordLengths.clear();
    std::vector<TableEntry> entries;
    std::string error = readTable(table, entries);
    if (!error.empty()) return error;
    Player player;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t start = offsetOfPosition(entries[i].position);
        // The table stores no compressed length. A record ends where the next one starts, and the
        // last one at the end of the file.
        const std::size_t end =
            i + 1 < entries.size() ? offsetOfPosition(entries[i + 1].position) : data.size();
        // Catches positions that run backwards or past the data, before they are used to cut out a
        // range.
        if (start > end || end > data.size()) return "record " + std::to_string(i) + " out of order";
        Bytes record;
        std::size_t used = 0;
        error = decodeRecord(data, start, entries[i].unpackedLength, record, used);
        if (!error.empty()) return "record " + std::to_string(i) + ": " + error;
        // Decoding stops once the unpacked length is reached, so a gap between records, or codes
        // running into the next one, shows only in this comparison.
        if (used != end - start)
            return "record " + std::to_string(i) + " decodes from " + std::to_string(used) +
                   " of its " + std::to_string(end - start) + " bytes";
        // Gets a copy of just this record's codes, because checkCodeRules expects them to start at
        // 0 and fill the whole vector.
        error = checkCodeRules(Bytes(data.begin() + static_cast<std::ptrdiff_t>(start),
                                     data.begin() + static_cast<std::ptrdiff_t>(end)),
                               record.size());
        if (!error.empty()) return "record " + std::to_string(i) + ": " + error;
        // 51723 bytes are one colour entry with all 256 colours and one tile entry with all 51200
        // bytes, plus heads and end markers: 3 + 512 + 2 + 4 + 51200 + 2.
        if (i == 0 && record.size() != static_cast<std::size_t>(firstRecordLength))
            return "first record is not complete";
        error = player.apply(record, i == 0);
        if (!error.empty()) return "record " + std::to_string(i) + ": " + error;
        // Stores a copy, as the player changes its own frame with the next record. After an error
        // the three lists still hold the records that came before it.
        frames.push_back(player.frame);
        compressedLengths.push_back(end - start);
        recordLengths.push_back(entries[i].unpackedLength);
    }
    return "";
}

}  // namespace conv

std::unique_ptr<PcxFile> PcxFileProbe::frame(const conv::Frame& f) {
    return frame(f.palette, f.tiles);
}

std::unique_ptr<PcxFile> PcxFileProbe::frame(const std::vector<std::uint16_t>& palette,
                                             const conv::Bytes& tiles) {
    std::uint8_t readOk = 1;
    std::unique_ptr<PcxFile> f(new PcxFile("", readOk));  // no such file: an empty frame
    // Neither copy checks its length: the palette may have at most 256 colours and the tiles at
    // most snesDataLength bytes.
    std::copy(palette.begin(), palette.end(), f->snesPalette);
    f->snesData.reset(new std::uint8_t[PcxFile::snesDataLength]);
    std::copy(tiles.begin(), tiles.end(), f->snesData.get());
    return f;
}

std::uint8_t PcxFileProbe::bitPlane(const conv::Bytes& pixels, int tileColumn, int tileRow,
                                    int pixelRow, int plane) {
    std::uint8_t readOk = 1;
    PcxFile f("", readOk);
    // The pixels are put in place directly, so getBitPlane can be tested without a PCX file being
    // decoded first.
    f.pixels.reset(new std::uint8_t[PcxFile::pixelCount]);
    std::copy(pixels.begin(), pixels.end(), f.pixels.get());
    return f.getBitPlane(static_cast<std::uint16_t>(tileColumn), static_cast<std::uint16_t>(tileRow),
                         static_cast<std::uint16_t>(pixelRow), static_cast<std::uint16_t>(plane));
}

conv::Bytes PcxFileProbe::tilesByBitPlanes(const conv::Bytes& pixels) {
    std::uint8_t readOk = 1;
    PcxFile f("", readOk);
    f.pixels.reset(new std::uint8_t[PcxFile::pixelCount]);
    std::copy(pixels.begin(), pixels.end(), f.pixels.get());
    conv::Bytes tiles;
    // The nesting order is the layout itself: each pass appends one byte, and 25 * 32 * 4 * 8 * 2
    // gives 51200. The byte for plane 2 * pair + k of a pixel row lands at 16 * pair + 2 *
    // pixelRow + k within its tile, as in tilesFromPixels.
    for (int tileRow = 0; tileRow < 25; ++tileRow)
        for (int tileColumn = 0; tileColumn < 32; ++tileColumn)
            for (int pair = 0; pair < 4; ++pair)
                for (int pixelRow = 0; pixelRow < 8; ++pixelRow)
                    for (int k = 0; k < 2; ++k)
                        tiles.push_back(f.getBitPlane(
                            static_cast<std::uint16_t>(tileColumn), static_cast<std::uint16_t>(tileRow),
                            static_cast<std::uint16_t>(pixelRow), static_cast<std::uint16_t>(2 * pair + k)));
    return tiles;
}

bool PcxFileProbe::holdsPixels(const PcxFile& f) { return f.pixels != nullptr; }

conv::Frame PcxFileProbe::contents(const PcxFile& f) {
    conv::Frame c;
    // Copies the data, so the result stays valid after the PcxFile is gone and can be compared
    // with ==.
    c.palette.assign(f.getSnesPalette(), f.getSnesPalette() + 256);
    c.tiles.assign(f.getSnesData(), f.getSnesData() + PcxFile::snesDataLength);
    return c;
}
