// A picture of 8-bit RGB pixels, with the two file forms the emulator tests
// use: PPM (P6) for exchange with the tests and ImageMagick, PNG for people.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3 bytes, rows from the top

    bool empty() const { return width == 0 || height == 0; }
    const uint8_t* pixel(unsigned x, unsigned y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Writes a binary PPM (P6, maximum value 255). Returns false when the file
// cannot be written.
bool writePpm(const std::string& path, const Picture& picture);

// Reads a binary PPM with a maximum value of 255 from `bytes` (comments in
// the header are allowed). Returns false, leaving `picture` empty, when the
// bytes are no such PPM or are cut short.
bool parsePpm(const std::string& bytes, Picture& picture);

// Writes an 8-bit RGB PNG, compressed well for pictures made of areas of one
// colour. Returns false when the file cannot be written.
bool writePng(const std::string& path, const Picture& picture);

}  // namespace emu
