// The animation stream on two fuzzed frames.
//
// The input describes the frames instead of holding them (two frames are
// 130 KB): byte 0 holds flags, bytes 1 to 4 a seed, and every further 6
// bytes one edit that turns frame A into frame B:
//   flags bit 0: A's palette is noise (else a grey ramp)
//   flags bit 1: A's tile data is noise (else zero)
//   flags bit 2: B gets other pixels in the columns outside the tiles
//   edit: op, offset (16 bits), length (16 bits), value; op modulo 5:
//     0  tile bytes [offset, offset + length % 4097) ^= value
//     1  palette entries [offset % 256, + length % 257): RGB ^= value-based bits
//     2  tile bytes [offset, offset + length % 4097) = value
//     3  every (length % 70 + 1)th word from offset, (length >> 8) + 1 times:
//        one of its bytes ^= value | 1 (spaced changes: gaps around 32 words)
//     4  every (length % 40 + 1)th colour from offset, (length >> 8) + 1 times:
//        red ^= value | 8 (spaced colour changes)
//   (tile offsets modulo 51200)
// Both frames are written as PCX files and read back with PcxFile, as the
// converter does; then the complete record of A and the difference records
// A to B, B to A and A to A are checked by playing them with the player of
// formats.h and by the rules of the record format.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "animator.h"
#include "checks.h"
#include "compress.h"
#include "formats.h"
#include "pcxfile.h"
#include "scratch.h"

namespace fuzzcheck {

namespace {

using formats::Frame;
using formats::Picture;

constexpr int maxEntryBytes = 2048;
constexpr int gap = 32;
constexpr unsigned breakCost = 10240;
constexpr unsigned entryCost = 128;

struct Random {
    std::uint32_t state;
    explicit Random(std::uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    std::uint8_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<std::uint8_t>(state >> 24);
    }
};

struct Frames {
    Picture a, b;
};

Frames describe(const std::uint8_t* data, std::size_t size) {
    Frames f;
    std::uint8_t flags = size > 0 ? data[0] : 0;
    std::uint32_t seed = 0;
    for (std::size_t i = 1; i < 5 && i < size; ++i) seed = seed << 8 | data[i];
    Random random(seed);

    for (int i = 0; i < formats::colours; ++i)
        for (int k = 0; k < 3; ++k)
            f.a.rgb[static_cast<std::size_t>(3 * i + k)] = (flags & 1) ? random.next() : static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> tiles(formats::tileDataLength, 0);
    if (flags & 2)
        for (std::uint8_t& t : tiles) t = random.next();
    for (std::uint8_t& p : f.a.pixels) p = random.next();  // the outer columns keep these
    formats::setPixelsFromTiles(tiles, f.a);

    f.b = f.a;
    if (flags & 4)
        for (std::uint8_t& p : f.b.pixels) p = random.next();  // the tiles are set below
    for (std::size_t at = 5; at < size && size - at >= 6; at += 6) {
        const std::uint8_t* e = data + at;
        unsigned offset = static_cast<unsigned>(e[1] << 8 | e[2]);
        unsigned length = static_cast<unsigned>(e[3] << 8 | e[4]);
        std::uint8_t value = e[5];
        switch (e[0] % 5) {
        case 0:
        case 2: {
            unsigned start = offset % formats::tileDataLength;
            unsigned end = start + length % 4097;
            if (end > formats::tileDataLength) end = formats::tileDataLength;
            for (unsigned i = start; i < end; ++i)
                tiles[i] = e[0] % 5 == 0 ? static_cast<std::uint8_t>(tiles[i] ^ value) : value;
            break;
        }
        case 1: {
            unsigned start = offset % formats::colours;
            unsigned end = start + length % 257;
            if (end > formats::colours) end = formats::colours;
            for (unsigned i = start; i < end; ++i) {
                f.b.rgb[3 * i] ^= value;
                f.b.rgb[3 * i + 1] ^= static_cast<std::uint8_t>(value * 7);
                f.b.rgb[3 * i + 2] ^= static_cast<std::uint8_t>(value * 13);
            }
            break;
        }
        case 3: {
            unsigned step = 2 * (length % 70 + 1);
            unsigned i = (offset % formats::tileDataLength & ~1u) + (value & 1);
            for (unsigned n = (length >> 8) + 1; n > 0 && i < formats::tileDataLength; --n, i += step)
                tiles[i] ^= static_cast<std::uint8_t>(value | 1);
            break;
        }
        default: {
            unsigned step = length % 40 + 1;
            unsigned i = offset % formats::colours;
            for (unsigned n = (length >> 8) + 1; n > 0 && i < formats::colours; --n, i += step)
                f.b.rgb[3 * i] ^= static_cast<std::uint8_t>(value | 8);
            break;
        }
        }
    }
    formats::setPixelsFromTiles(tiles, f.b);
    return f;
}

// Reads a picture through its PCX file as the converter does; `want` is the
// picture's SNES form.
std::unique_ptr<PcxFile> readFrame(const Picture& picture, const Frame& want, const std::string& name,
                                   std::string& why) {
    std::string path = scratchPath(name);
    writeScratchFile(path, formats::writePcx(picture));
    std::uint8_t readOk = 0;
    auto frame = std::make_unique<PcxFile>(path, readOk);
    if (readOk != 1) {
        why = "a valid PCX file (" + name + ") was refused";
        return nullptr;
    }
    if (std::memcmp(frame->getSnesPalette(), want.palette, sizeof want.palette) != 0 ||
        std::memcmp(frame->getSnesData(), want.tiles.data(), formats::tileDataLength) != 0) {
        why = "frame " + name + " was not converted as its picture says";
        return nullptr;
    }
    return frame;
}

bool sameWord(const Frame& x, const Frame& y, int offset) {
    return x.tiles[static_cast<std::size_t>(offset)] == y.tiles[static_cast<std::size_t>(offset)] &&
           x.tiles[static_cast<std::size_t>(offset + 1)] == y.tiles[static_cast<std::size_t>(offset + 1)];
}

// The rules of a difference record from `previous` to `current` beyond what
// playing it shows: where entries start and end, the gaps inside and between
// them, the 1024-word cap, and a break marker exactly where the transfer
// cost reaches 10240.
std::string checkDifferenceShape(const formats::RecordShape& shape, const Frame& previous, const Frame& current) {
    unsigned cost = 0;
    int end = 0;
    for (std::size_t k = 0; k < shape.colourEntries.size(); ++k) {
        const formats::ColourEntry& e = shape.colourEntries[k];
        std::string where = "colour entry " + std::to_string(k) + " (" + std::to_string(e.first) + "+" +
                            std::to_string(e.count) + "): ";
        if (k > 0 && e.first - end < gap) return where + "fewer than 32 equal colours before it";
        if (previous.palette[e.first] == current.palette[e.first]) return where + "starts at an unchanged colour";
        int last = e.first + e.count - 1;
        if (previous.palette[last] == current.palette[last]) return where + "ends at an unchanged colour";
        int equal = 0;
        for (int i = e.first; i <= last; ++i) {
            equal = previous.palette[i] == current.palette[i] ? equal + 1 : 0;
            if (equal == gap) return where + "holds 32 equal colours in a row";
        }
        end = last + 1;
        cost += static_cast<unsigned>(e.count) + entryCost;
    }
    end = 0;
    int lastWords = 0;
    for (std::size_t k = 0; k < shape.tileEntries.size(); ++k) {
        const formats::TileEntry& e = shape.tileEntries[k];
        std::string where = "tile entry " + std::to_string(k) + " (" + std::to_string(e.offset) + "+" +
                            std::to_string(e.count) + "): ";
        if (e.count > maxEntryBytes) return where + "more than 2048 bytes";
        if (e.offset < end) return where + "overlaps or precedes the entry before";
        if (k > 0) {
            int gapWords = (e.offset - end) / 2;
            if (gapWords < gap && lastWords + gapWords < 1024)
                return where + "only " + std::to_string(gapWords) + " equal words after an entry of " +
                       std::to_string(lastWords) + " words";
        }
        if (sameWord(previous, current, e.offset)) return where + "starts at an unchanged word";
        int lastWord = e.offset + e.count - 2;
        if (sameWord(previous, current, lastWord)) return where + "ends at an unchanged word";
        int equal = 0;
        for (int i = e.offset; i <= lastWord; i += 2) {
            equal = sameWord(previous, current, i) ? equal + 1 : 0;
            if (equal == gap) return where + "holds 32 equal words in a row";
        }
        cost += static_cast<unsigned>(e.count) + entryCost;
        bool wantBreak = cost >= breakCost;
        if (wantBreak) cost = 0;
        if (e.breakBefore != wantBreak)
            return where + (wantBreak ? "no break marker where the transfer cost reached 10240"
                                      : "a break marker below a transfer cost of 10240");
        end = e.offset + e.count;
        lastWords = e.count / 2;
    }
    return "";
}

// Plays the difference record from `previous` and checks that it gives
// `current` and keeps the record rules; it is also compressed and decoded.
std::string checkDifference(const std::uint8_t* record, std::uint16_t length, const Frame& previous,
                            const Frame& current, const char* name) {
    std::string prefix = std::string(name) + ": ";
    if (length > formats::recordBufferLength) return prefix + "record longer than its buffer";
    Frame played = previous;
    formats::RecordShape shape;
    std::string why;
    if (!formats::playRecord(record, length, maxEntryBytes, played, shape, why)) return prefix + why;
    if (played != current) return prefix + "playing the record does not give the frame";
    why = checkDifferenceShape(shape, previous, current);
    if (!why.empty()) return prefix + why;

    static Compressor compressor;
    std::vector<std::uint8_t> codes(Compressor::maxCompressedLength(length));
    std::size_t written = compressor.compress(record, length, codes.data());
    std::vector<std::uint8_t> back;
    std::size_t used = 0;
    if (written > formats::worstCompressedLength(length) ||
        !formats::decompress(codes.data(), written, length, back, used, why) || used != written ||
        std::memcmp(back.data(), record, length) != 0)
        return prefix + "the compressed record does not decode back to the record";
    return "";
}

}  // namespace

std::string animationStream(const std::uint8_t* data, std::size_t size) {
    Frames frames = describe(data, size);
    std::string why;
    Frame frameA = formats::snesFrame(frames.a), frameB = formats::snesFrame(frames.b);
    std::unique_ptr<PcxFile> a = readFrame(frames.a, frameA, "a.pcx", why);
    if (!a) return why;
    std::unique_ptr<PcxFile> b = readFrame(frames.b, frameB, "b.pcx", why);
    if (!b) return why;

    // The buffer is exactly as large as the converter's record buffer.
    std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[formats::recordBufferLength]);
    Animator animator;

    std::uint16_t length = animator.writeOutFirstScreenData(*a, record.get());
    if (length != formats::completeRecordLength)
        return "complete record of " + std::to_string(length) + " bytes";
    Frame played;
    formats::RecordShape shape;
    if (!formats::playRecord(record.get(), length, formats::tileDataLength, played, shape, why))
        return "complete record: " + why;
    if (played != frameA) return "complete record: playing it does not give frame A";
    if (shape.colourEntries.size() != 1 || shape.colourEntries[0].first != 0 ||
        shape.colourEntries[0].count != formats::colours || shape.tileEntries.size() != 1 ||
        shape.tileEntries[0].offset != 0 || shape.tileEntries[0].count != formats::tileDataLength ||
        shape.tileEntries[0].breakBefore)
        return "complete record is not one entry of all colours and one of all tile data";

    length = animator.evaluateDifferences(*a, *b, record.get());
    why = checkDifference(record.get(), length, frameA, frameB, "A to B");
    if (!why.empty()) return why;
    length = animator.evaluateDifferences(*b, *a, record.get());
    why = checkDifference(record.get(), length, frameB, frameA, "B to A");
    if (!why.empty()) return why;
    length = animator.evaluateDifferences(*a, *a, record.get());
    static const std::uint8_t nothing[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (length != 4 || std::memcmp(record.get(), nothing, 4) != 0)
        return "a frame against itself does not give the record FF FF FF FF";
    return "";
}

}  // namespace fuzzcheck
