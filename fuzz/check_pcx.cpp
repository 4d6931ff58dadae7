// The PCX reader and the tile conversion on one fuzzed file, against the
// reader and conversion of formats.h.
#include <cstring>
#include <string>

#include "checks.h"
#include "formats.h"
#include "pcxfile.h"
#include "scratch.h"

namespace fuzzcheck {

// The same bytes reach both readers: formats::readPcx takes them from memory, PcxFile through a
// scratch file, since its constructor wants a path.
std::string pcxRead(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratchPath("frame.pcx");
    std::string bytes(reinterpret_cast<const char*>(data), size);
    writeScratchFile(path, bytes);

    formats::Picture picture;
    bool expected = formats::readPcx(bytes, picture);
    // Starts as neither 0 nor 1, so a constructor that returns without setting the flag is caught
    // below.
    std::uint8_t readOk = 0xAA;
    PcxFile frame(path, readOk);
    if (readOk != 0 && readOk != 1) return "read flag is neither 0 nor 1";
    // The bool promotes to 0 or 1 here, so this comparison relies on the range check above.
    if (readOk != expected)
        return expected ? "a valid picture was refused" : "a picture that must be refused was read";
    // Both readers refused the input, which counts as a pass; picture and the frame's getters are
    // used only after a successful read.
    if (!readOk) return "";

    formats::Frame want = formats::snesFrame(picture);
    const std::uint16_t* palette = frame.getSnesPalette();
    for (int i = 0; i < formats::colours; ++i)
        if (palette[i] != want.palette[i])
            return "SNES colour " + std::to_string(i) + " is " + std::to_string(palette[i]) + ", not " +
                   std::to_string(want.palette[i]);
    const std::uint8_t* tiles = frame.getSnesData();
    if (!tiles) return "no tile data after a successful read";
    for (int i = 0; i < formats::tileDataLength; ++i)
        if (tiles[i] != want.tiles[static_cast<std::size_t>(i)])
            return "tile byte " + std::to_string(i) + " differs";
    return "";
}

}  // namespace fuzzcheck
