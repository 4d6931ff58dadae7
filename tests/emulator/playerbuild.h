// Helpers of the emulator tests: building the example player ROM from PCX
// frames, running it in the emulator core, reading the labels file, the
// animation files and the pictures to compare with.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "picture.h"

namespace emu {

const char* snesrunPath();
const char* corePath();  // "" when the build found no core
const char* accuracyCorePath();  // the accuracy core, "" when not found
const char* mednafenPath();      // "" when the build found no mednafen

// The symbols of a quelm labels file ("name equ $hex" lines).
using Labels = std::map<std::string, long>;
bool parseLabels(const std::string& text, Labels& labels);

// The player ROM built in `folder`: player.smc (with copier header),
// player.sfc (without), player.lab, anim.SAF and anim.SAD.
struct PlayerRom {
    std::string folder;
    std::string image;        // path of player.sfc
    std::vector<uint8_t> sfc; // its bytes
    std::vector<uint8_t> saf; // the frame table
    std::vector<uint8_t> sad; // the frame data
    Labels labels;
};

// Copies the player's sources and the frames (files named BASE0001.pcx ...,
// BASE four characters at most) into `folder`, then runs the build as a user
// would: animconv BASE, the outputs renamed to anim.SAF and anim.SAD, quelm
// player.asm labels sfc. Returns "" on
// success, else what went wrong (with the programs' output).
std::string buildPlayer(const std::vector<std::string>& framePaths, const std::string& base,
                        const std::string& folder, PlayerRom& rom);

// One entry of the frame table.
struct TableEntry {
    uint32_t position;  // bank position in the frame data
    uint16_t length;    // length before compression
};
// The entries in front of the terminator; false when the table is damaged.
bool readFrameTable(const std::vector<uint8_t>& saf, std::vector<TableEntry>& entries);
// Offset in the frame data file of a bank position.
inline uint32_t fileOffset(uint32_t position) { return (position >> 16) * 0x8000 + (position & 0x7FFF); }
// Unpacks the record at `offset` of the frame data, `length` bytes, as the
// format describes it (written here from the format, not taken from the
// converter). Returns false when the codes run out or overshoot. `codes`,
// when given, receives the number of repeat and literal codes.
bool unpackRecord(const std::vector<uint8_t>& sad, uint32_t offset, uint16_t length,
                  std::vector<uint8_t>& record, uint32_t* packedEnd = nullptr, unsigned* codes = nullptr);

// One entry of a record, as walkRecord meets it: a colour entry (its
// colour bytes), a break marker of the tile section, or a tile entry (its
// tile bytes).
struct RecordPart {
    enum Kind { colourEntry, breakMarker, tileEntry } kind;
    unsigned bytes;  // the bytes the entry writes; 0 for a break marker
};

// The one walk over a record's two sections, every read inside the record:
// calls `visit` for each entry in turn. True when the record is well formed
// (each section ends in its marker, every entry lies inside the record and
// within the format's limits, nothing stands behind the tile section); the
// walk stops at the first entry that is not.
bool walkRecord(const std::vector<uint8_t>& record, const std::function<void(const RecordPart&)>& visit);

// What a record does, by walking its sections.
struct RecordShape {
    unsigned colourEntries = 0;
    unsigned tileEntries = 0;
    unsigned breakMarkers = 0;
    unsigned tileBytes = 0;
    bool wellFormed = false;
};
RecordShape shapeOf(const std::vector<uint8_t>& record);

// The picture of a PCX file, decoded by ImageMagick: 320 x 200 RGB. Returns
// "" on success, else what went wrong.
std::string readPcxPicture(const std::string& path, Picture& picture);

// The colour numbers (320 x 200, rows from the top) and the 256 palette
// colours (RGB, 8 bits) of an 8-bit PCX file, decoded by Pillow. Returns ""
// on success, else what went wrong.
std::string readPcxIndexed(const std::string& path, std::vector<uint8_t>& indexes,
                           std::vector<uint8_t>& paletteRgb);

// Runs the ROM for `frames` video frames with a snapshot whenever the 16-bit
// word at `watchAddress` of work RAM changes; snapshots go to `folder`.
// Returns "" on success, else what went wrong.
std::string runWatching(const std::string& image, unsigned long frames, long watchAddress,
                        const std::string& folder);

// One snapshot of a watched run.
struct Snapshot {
    unsigned long frame = 0;  // video frame number, from 1
    Picture picture;
    std::string wram;         // 128 KB
    unsigned word(long address) const {
        return static_cast<uint8_t>(wram[address]) | static_cast<uint8_t>(wram[address + 1]) << 8;
    }
};
// The snapshots of `folder`, in frame order.
std::vector<Snapshot> readSnapshots(const std::string& folder);

// Counts the pixels of the screen's top 256 x 200 that differ from the middle
// 256 columns of the 320 x 200 frame `pcx`, each channel compared at 5 bits.
// The first difference goes into `firstDifference`.
unsigned countDifferences(const Picture& screen, const Picture& pcx, std::string& firstDifference);

// Writes a 320 x 200 PCX of 8 bits per pixel with ppmtopcx (netpbm) from
// colour numbers and a palette of 256 distinct colours. Returns "" on
// success.
std::string writePcx(const std::string& path, const std::vector<uint8_t>& indexes,
                     const std::vector<uint8_t>& paletteRgb, const std::string& scratchFolder);

// The frames of the example animation, examples/anim/walk0001.pcx on.
std::vector<std::string> exampleFrames();

// A 320 x 200 frame of colour numbers from a function of the position.
template <typename F>
std::vector<uint8_t> drawFrame(F colourAt) {
    std::vector<uint8_t> frame;
    frame.reserve(320 * 200);
    for (unsigned y = 0; y < 200; ++y)
        for (unsigned x = 0; x < 320; ++x) frame.push_back(static_cast<uint8_t>(colourAt(x, y)));
    return frame;
}

// 256 colours that differ at 5 bits per channel, shifted by `shift` entries;
// none of them is black.
std::vector<uint8_t> distinctPalette(unsigned shift);

}  // namespace emu
