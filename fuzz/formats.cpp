/*
 * Converts between PCX pictures, SNES palettes with planar tiles, and two record formats that
 * build up a frame. snesFrame turns a picture into a Frame directly; on the other path decompress
 * turns code bytes into a record, which playRecord applies to a Frame, and operator== can compare
 * the results. decompress and canonicalViolation share the parser readStream, one collecting the
 * expanded bytes and the other the codes themselves. Nothing is remembered between calls. Checks
 * stop at the first broken rule, and outputs may be partly changed by then.
 */
#include "formats.h"

#include <cstring>

namespace formats {

namespace {

constexpr std::size_t pcxHeaderLength = 128;
constexpr std::uint8_t pcxPaletteMarker = 0x0C;
constexpr std::uint8_t pcxRunFlags = 0xC0;
// The top two bits of a run byte are the flag, which leaves six for the length: 0xC0 | 63 is 0xFF.
constexpr int pcxLongestRun = 63;
// Both kinds of code store their length minus one in seven bits, so 0x7F and 0xFF each stand for
// 128 bytes.
constexpr int maxCodeLength = 128;

void put16(std::string& out, std::size_t at, unsigned value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Byte of tile data at (tile, pair, pixel row, k).
std::size_t tileByteIndex(int tileRow, int tileColumn, int pair, int pixelRow, int k) {
    // Tile row 1, column 2 is tile 34 and starts at 34 * 64 = 2176; its pair 1, pixel row 3, k 1
    // adds 16 + 6 + 1, giving 2199.
    return static_cast<std::size_t>((tileRow * 32 + tileColumn) * 64 + pair * 16 + pixelRow * 2 + k);
}

std::size_t pixelIndex(int tileRow, int tileColumn, int pixelRow, int x) {
    // The 32 skips the left margin, since (320 - 256) / 2 columns on each side are not part of the
    // tiles.
    return static_cast<std::size_t>((tileRow * 8 + pixelRow) * width + 32 + tileColumn * 8 + x);
}

// One code of the compressed format.
struct Code {
    bool repeat;
    int count;                   // bytes it expands to
    // Points into the caller's code buffer, so a Code is usable only as long as that buffer is.
    const std::uint8_t* data;    // the repeated value, or the literal bytes
};

// Splits one stream of `need` bytes into its codes; false (with `why`) when
// the codes run out or a code passes the end of the stream.
bool readStream(const std::uint8_t* codes, std::size_t available, std::size_t& at, std::size_t need,
                std::vector<Code>* list, std::vector<std::uint8_t>* out, std::string& why) {
    // `at` belongs to the caller and runs on into the next stream, while this count starts afresh.
    // A need of 0 reads nothing and succeeds.
    std::size_t produced = 0;
    while (produced < need) {
        if (at >= available) {
            why = "code stream ends after " + std::to_string(produced) + " of " + std::to_string(need) +
                  " bytes of a stream";
            return false;
        }
        std::uint8_t n = codes[at++];
        Code code;
        // With three bytes needed, 02 41 gives 41 41 41; with two needed, 81 41 42 gives 41 42.
        if (n < 0x80) {
            code.repeat = true;
            code.count = n + 1;
            // `at` has not passed `available`, so the difference cannot wrap below zero.
            if (available - at < 1) {
                why = "repeat code without its value";
                return false;
            }
        } else {
            code.repeat = false;
            code.count = n - 0x80 + 1;
            if (available - at < static_cast<std::size_t>(code.count)) {
                why = "literal code without all its bytes";
                return false;
            }
        }
        // With 4 bytes needed and 2 produced, code 03 expands to 4 and is refused as reaching 2
        // bytes too far. This also keeps the loop's subtraction from wrapping.
        if (static_cast<std::size_t>(code.count) > need - produced) {
            why = "a code reaches " + std::to_string(static_cast<std::size_t>(code.count) - (need - produced)) +
                  " bytes past the end of its stream";
            return false;
        }
        code.data = codes + at;
        if (out) {
            for (int i = 0; i < code.count; ++i) out->push_back(code.repeat ? code.data[0] : code.data[i]);
        }
        // A repeat takes up one value byte whatever its count; a literal takes up as many as it
        // expands to.
        at += code.repeat ? 1 : static_cast<std::size_t>(code.count);
        produced += static_cast<std::size_t>(code.count);
        if (list) list->push_back(code);
    }
    return true;
}

}  // namespace

bool Frame::operator==(const Frame& other) const {
    // The palette is a plain array of 16-bit values without padding, so comparing its raw bytes
    // compares the colours.
    return std::memcmp(palette, other.palette, sizeof palette) == 0 && tiles == other.tiles;
}

bool readPcx(const std::string& bytes, Picture& picture) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t size = bytes.size();
    // Checked first, because the header bytes below are read at fixed offsets.
    if (size < pcxHeaderLength) return false;
    if (b[3] != 8 || b[65] != 1 || word(b + 66) != 320) return false;
    std::size_t at = pcxHeaderLength;
    int count = 0;
    while (count < pixelCount) {
        if (at >= size) return false;
        std::uint8_t c = b[at++];
        // A byte below 0xC0 is itself a pixel. Otherwise its low six bits count the byte that
        // follows: C3 07 stores three 7s, and C0 07 takes both bytes but stores nothing.
        if (c < pcxRunFlags) {
            picture.pixels[static_cast<std::size_t>(count++)] = c;
            continue;
        }
        if (at >= size) return false;
        std::uint8_t value = b[at++];
        // The second condition cuts the last run: with 63990 pixels stored, a run of 20 adds only
        // 10 and nothing is written behind the vector.
        for (int run = c & 0x3F; run > 0 && count < pixelCount; --run)
            picture.pixels[static_cast<std::size_t>(count++)] = value;
    }
    if (at >= size || b[at] != pcxPaletteMarker) return false;
    ++at;
    if (size - at < 3 * colours) return false;
    std::memcpy(picture.rgb.data(), b + at, 3 * colours);
    return true;
}

std::string writePcx(const Picture& picture) {
    std::string out(pcxHeaderLength, '\0');
    out[0] = 10;  // manufacturer
    out[1] = 5;   // version with 256-colour palette
    out[2] = 1;   // run-length encoding
    out[3] = 8;   // bits per pixel
    // The bounds are inclusive, so the last column is 319 and the last row 199.
    put16(out, 8, width - 1);
    put16(out, 10, height - 1);
    put16(out, 12, 72);
    put16(out, 14, 72);
    out[65] = 1;  // planes
    put16(out, 66, width);
    put16(out, 68, 1);
    const std::vector<std::uint8_t>& p = picture.pixels;
    // An upper bound: each pass of the loop below writes at most two bytes and covers at least one
    // pixel.
    out.reserve(pcxHeaderLength + 2 * pixelCount + 1 + 3 * colours);
    for (int i = 0; i < pixelCount;) {
        std::uint8_t v = p[static_cast<std::size_t>(i)];
        int run = 1;
        while (i + run < pixelCount && run < pcxLongestRun && p[static_cast<std::size_t>(i + run)] == v) ++run;
        // A lone pixel C5 must become C1 C5, as a reader would otherwise take it for a run of
        // five. Three pixels of 07 become C3 07, and a lone 07 stays one byte.
        if (run > 1 || v >= pcxRunFlags) out += static_cast<char>(pcxRunFlags | run);
        out += static_cast<char>(v);
        i += run;
    }
    out += static_cast<char>(pcxPaletteMarker);
    out.append(reinterpret_cast<const char*>(picture.rgb.data()), 3 * colours);
    return out;
}

std::uint16_t snesColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Dropping the low three bits keeps each part within 0 to 31: (255, 128, 8) gives 31 | 16 << 5
    // | 1 << 10 = 0x061F.
    return static_cast<std::uint16_t>((r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10));
}

Frame snesFrame(const Picture& picture) {
    Frame frame;
    for (int i = 0; i < colours; ++i)
        frame.palette[i] = snesColour(picture.rgb[3 * i], picture.rgb[3 * i + 1], picture.rgb[3 * i + 2]);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 32; ++c)
            for (int y = 0; y < 8; ++y) {
                // The 8 plane bytes of one pixel row of the tile.
                const std::uint8_t* row = picture.pixels.data() + pixelIndex(r, c, y, 0);
                // Starts at zero because the loops only set bits. A pixel of 5 at x = 0 sets 0x80
                // in planes 0 and 2.
                std::uint8_t plane[8] = {};
                for (int x = 0; x < 8; ++x)
                    for (int b = 0; b < 8; ++b)
                        if ((row[x] >> b) & 1) plane[b] = static_cast<std::uint8_t>(plane[b] | (0x80 >> x));
                // Planes 0 and 1 lie side by side for a pixel row, and planes 2 and 3 follow 16
                // bytes later, so the planes are gathered first and then spread out.
                for (int pair = 0; pair < 4; ++pair)
                    for (int k = 0; k < 2; ++k) frame.tiles[tileByteIndex(r, c, pair, y, k)] = plane[2 * pair + k];
            }
    return frame;
}

void setPixelsFromTiles(const std::vector<std::uint8_t>& tiles, Picture& picture) {
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 32; ++c)
            for (int y = 0; y < 8; ++y) {
                // Needs no initial value, since the next loops fill all eight planes.
                std::uint8_t plane[8];
                for (int pair = 0; pair < 4; ++pair)
                    for (int k = 0; k < 2; ++k) plane[2 * pair + k] = tiles[tileByteIndex(r, c, pair, y, k)];
                std::uint8_t* row = picture.pixels.data() + pixelIndex(r, c, y, 0);
                for (int x = 0; x < 8; ++x) {
                    std::uint8_t pixel = 0;
                    // Bit b of the pixel comes from plane b: 0x80 in planes 0 and 2 alone gives
                    // pixel 5 at x = 0.
                    for (int b = 0; b < 8; ++b)
                        if ((plane[b] >> (7 - x)) & 1) pixel = static_cast<std::uint8_t>(pixel | (1 << b));
                    row[x] = pixel;
                }
            }
}

bool decompress(const std::uint8_t* codes, std::size_t available, std::size_t recordLength,
                std::vector<std::uint8_t>& record, std::size_t& used, std::string& why) {
    std::vector<std::uint8_t> even, odd;
    std::size_t at = 0;
    // The even stream takes the extra byte of an odd length: 5 bytes split into 3 and 2. The odd
    // stream's codes start where `at` is left.
    if (!readStream(codes, available, at, (recordLength + 1) / 2, nullptr, &even, why)) {
        why = "even stream: " + why;
        return false;
    }
    if (!readStream(codes, available, at, recordLength / 2, nullptr, &odd, why)) {
        why = "odd stream: " + why;
        return false;
    }
    // Reached only when both streams decoded, so a failure leaves `record` and `used` as they
    // were.
    record.assign(recordLength, 0);
    for (std::size_t i = 0; i < recordLength; ++i) record[i] = (i % 2 == 0) ? even[i / 2] : odd[i / 2];
    used = at;
    return true;
}

std::string canonicalViolation(const std::uint8_t* codes, std::size_t used, std::size_t recordLength) {
    std::size_t at = 0;
    std::string why;
    for (int stream = 0; stream < 2; ++stream) {
        std::vector<Code> list;
        std::size_t need = stream == 0 ? (recordLength + 1) / 2 : recordLength / 2;
        // `used` is the limit here, so codes that need more than the claimed bytes are reported as
        // a violation too.
        if (!readStream(codes, used, at, need, &list, nullptr, why)) return why;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Code& c = list[i];
            std::string where = "stream " + std::to_string(stream) + " code " + std::to_string(i) + ": ";
            bool last = i + 1 == list.size();
            if (c.repeat && c.count == 1) return where + "repeat of one byte (code 00)";
            if (!c.repeat)
                for (int k = 1; k < c.count; ++k)
                    if (c.data[k] == c.data[k - 1]) return where + "two equal bytes inside a literal";
            // The last code of a stream has no follower to judge, and a full code had to stop at
            // 128: 130 equal bytes are rightly 7F v 01 v.
            if (last || c.count == maxCodeLength) continue;
            const Code& next = list[i + 1];
            // data[0] is the first byte produced by either kind of code, so one comparison serves
            // both. 80 41 80 42 fails because 81 41 42 says the same, and 01 41 80 41 because 02
            // 41 does.
            if (!c.repeat) {
                if (!next.repeat) return where + "a short literal followed by another literal";
                if (next.data[0] == c.data[c.count - 1]) return where + "a literal followed by a repeat of its last byte";
            } else if (next.data[0] == c.data[0]) {
                return where + "a short repeat followed by a code of the same value";
            }
        }
    }
    if (at != used) return "code bytes left over behind the odd stream";
    return "";
}

std::size_t worstCompressedLength(std::size_t recordLength) {
    std::size_t even = (recordLength + 1) / 2, odd = recordLength / 2;
    // Integer division rounds down: 3 bytes x x y give 14 / 3 = 4, two for the repeat and two for
    // the literal.
    return (4 * even + 2) / 3 + (4 * odd + 2) / 3;
}

bool playRecord(const std::uint8_t* record, std::size_t length, int maxTileEntry, Frame& frame,
                RecordShape& shape, std::string& why) {
    shape = RecordShape();
    std::size_t at = 0;
    auto take16 = [&](unsigned& value) {
        // `at` never passes `length`, which keeps this and the later differences from wrapping.
        if (length - at < 2) return false;
        value = word(record + at);
        at += 2;
        return true;
    };
    // Gives the position behind the bytes already taken, not the start of the value complained
    // about.
    auto where = [&]() { return " at record offset " + std::to_string(at); };

    // Colour section.
    for (;;) {
        unsigned count;
        if (!take16(count)) {
            why = "record ends inside the colour section";
            return false;
        }
        if (count == endMarker) break;
        if (count == breakMarker) {
            why = "break marker in the colour section" + where();
            return false;
        }
        if (count < 2 || count > 512 || count % 2 != 0) {
            why = "colour entry byte count " + std::to_string(count) + where();
            return false;
        }
        // The extra 1 is the first-colour byte, which the byte count leaves out.
        if (length - at < 1 + count) {
            why = "colour entry runs past the record" + where();
            return false;
        }
        int first = record[at++];
        int n = static_cast<int>(count / 2);
        // Starting at 250, a count of 12 bytes is 6 colours and just fits; 14 bytes would reach a
        // colour 256.
        if (first + n > colours) {
            why = "colour entry passes colour 255" + where();
            return false;
        }
        for (int i = 0; i < n; ++i) {
            unsigned colour = word(record + at);
            at += 2;
            if (colour & 0x8000) {
                why = "colour with bit 15 set" + where();
                return false;
            }
            frame.palette[first + i] = static_cast<std::uint16_t>(colour);
        }
        shape.colourEntries.push_back({first, n});
    }

    // Tile section.
    bool pendingBreak = false;
    for (;;) {
        unsigned offset;
        if (!take16(offset)) {
            why = "record ends inside the tile section";
            return false;
        }
        if (offset == endMarker) {
            if (pendingBreak) {
                why = "break marker directly before the end marker" + where();
                return false;
            }
            break;
        }
        if (offset == breakMarker) {
            if (pendingBreak) {
                why = "two break markers in a row" + where();
                return false;
            }
            pendingBreak = true;
            continue;
        }
        // Offsets count 16-bit words, so the last one, 25599, is byte 51198. Both markers lie
        // above it and cannot be mistaken for offsets.
        if (offset > 25599) {
            why = "tile word offset " + std::to_string(offset) + where();
            return false;
        }
        unsigned count;
        if (!take16(count)) {
            why = "record ends inside a tile entry head";
            return false;
        }
        if (count < 2 || count % 2 != 0 || count > static_cast<unsigned>(maxTileEntry)) {
            why = "tile entry byte count " + std::to_string(count) + where();
            return false;
        }
        std::size_t start = 2 * static_cast<std::size_t>(offset);
        // `start` is at most 51198 here, so the difference stays positive; at that offset only a
        // count of 2 fits.
        if (count > tileDataLength - start) {
            why = "tile entry passes the end of the tile data" + where();
            return false;
        }
        if (length - at < count) {
            why = "tile entry runs past the record" + where();
            return false;
        }
        std::memcpy(frame.tiles.data() + start, record + at, count);
        at += count;
        // The break belongs to this entry alone, hence the reset that follows.
        shape.tileEntries.push_back({static_cast<int>(start), static_cast<int>(count), pendingBreak});
        pendingBreak = false;
    }
    if (at != length) {
        why = std::to_string(length - at) + " bytes behind the tile section's end marker";
        return false;
    }
    return true;
}

}  // namespace formats
