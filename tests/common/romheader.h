// The internal header of a LoROM image (no copier header), read from the
// cartridge header format, and the image's checksum as the console sees it.
// Written for the tests from the format alone; it shares nothing with quelm.
#pragma once

#include <cstdint>
#include <string>

namespace testutil {

struct LoRomHeader {
    std::string title;        // 21 bytes at $7FC0
    unsigned mapMode = 0;     // $7FD5: $20 for LoROM
    unsigned romSize = 0;     // $7FD7: 2 to this power KB
    unsigned complement = 0;  // word at $7FDC
    unsigned checksum = 0;    // word at $7FDE
    unsigned resetVector = 0; // word at $7FFC
};

// Reads the header fields of `image`; false when the image is shorter than
// one bank.
bool readLoRomHeader(const std::string& image, LoRomHeader& header);

// The sum of the bytes the console reads at every ROM offset from 0 up to
// the next power of two of the image size, the offsets beyond the image
// folded back onto it the way the cartridge's address lines mirror a ROM
// that is not a power of two in size; low 16 bits.
unsigned consoleChecksum(const std::string& image);

}  // namespace testutil
