// TileConversion: a picture's decoded pixels (one colour number a byte, 320
// a row) to SNES tile data of 8 bits per pixel: the middle 256 columns as
// 25 tile rows of 32 tiles, each tile 4 plane pairs of 8 pixel rows, even
// plane byte first, the leftmost pixel in bit 7.
//
// Every way gives the same bytes. The plain one runs anywhere; the SSE2
// one where the build has SSE2 (every x86-64 processor); the GFNI one
// where the processor also has the Galois field instructions, which turn
// a row's 8 x 8 bits about in one instruction: it is chosen at run time.
#pragma once

#include <cstdint>

namespace TileConversion {

enum Method : std::uint8_t { plain, sse2, gfni };
constexpr Method methods[] = {plain, sse2, gfni};

// Whether this build, on this processor, can use method.
bool available(Method method);

// The fastest method available, found once.
Method fastest();

// Converts the 64000 pixels at pixels into the 51200 bytes at tiles with
// method, which must be available. forAnotherThread: the tiles are read
// next by another thread, likely on another processor; the SIMD ways then
// write them past this processor's caches (and finish with a fence), as
// waiting for each line of a buffer used before to come back from that
// processor costs more than the other reads from memory.
void convert(Method method, const std::uint8_t* pixels, std::uint8_t* tiles, bool forAnotherThread = false);

}  // namespace TileConversion
