#include "romheader.h"

namespace testutil {

namespace {

unsigned byteAt(const std::string& image, size_t at) { return static_cast<unsigned char>(image[at]); }
unsigned wordAt(const std::string& image, size_t at) { return byteAt(image, at) | byteAt(image, at + 1) << 8; }

bool isPowerOfTwo(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

size_t nextPowerOfTwo(size_t n) {
    size_t p = 1;
    while (p < n) p *= 2;
    return p;
}

// The image offset that the console reads at ROM offset `address` (below
// the next power of two of `size`): a ROM is a stack of chips of falling
// power-of-two sizes; past the first chip the address lines fold the rest
// of the window onto the smaller chips behind it.
size_t fold(size_t address, size_t size) {
    if (isPowerOfTwo(size)) return address % size;
    size_t first = nextPowerOfTwo(size) / 2;
    if (address < first) return address;
    size_t rest = size - first;
    return first + fold((address - first) % nextPowerOfTwo(rest), rest);
}

}  // namespace

bool readLoRomHeader(const std::string& image, LoRomHeader& header) {
    if (image.size() < 0x8000) return false;
    header.title = image.substr(0x7FC0, 21);
    header.mapMode = byteAt(image, 0x7FD5);
    header.romSize = byteAt(image, 0x7FD7);
    header.complement = wordAt(image, 0x7FDC);
    header.checksum = wordAt(image, 0x7FDE);
    header.resetVector = wordAt(image, 0x7FFC);
    return true;
}

unsigned consoleChecksum(const std::string& image) {
    if (image.empty()) return 0;
    unsigned sum = 0;
    size_t window = nextPowerOfTwo(image.size());
    for (size_t address = 0; address < window; ++address) sum += byteAt(image, fold(address, image.size()));
    return sum & 0xFFFF;
}

}  // namespace testutil
