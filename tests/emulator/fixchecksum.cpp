// fixchecksum: completes the internal header of a LoROM image.
//
//   fixchecksum IMAGE.smc [IMAGE.sfc]
//
// The assembler cannot sum its own output, so the player's source leaves the
// checksum complement at $FFFF and the checksum at $0000; this step computes
// both for the final image and writes them into the header at $00:FFDC. The
// file may start with a 512-byte copier header (its size is then 512 more
// than a multiple of 32 KB); the checksum covers the image behind it. With a
// second name, the image without copier header is written there as well,
// which is the form emulators expect.
//
// The checksum is the 16-bit sum of all bytes of the image as the console
// sees it: an image whose size is not a power of two is mirrored up to the
// next one (its last part repeated), and the sum is taken with the two
// checksum words set to $FFFF and $0000, the values any complementary pair
// sums to.
//
// Exit status 0 on success, 1 on a usage error, 2 when the image is not a
// LoROM image of whole banks or cannot be read or written.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const size_t bankSize = 0x8000;
const size_t copierHeaderSize = 512;
const size_t headerOffset = 0x7FC0;      // $00:FFC0 in the image
const size_t complementOffset = 0x7FDC;  // $00:FFDC
const size_t checksumOffset = 0x7FDE;    // $00:FFDE

uint32_t plainSum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum += data[i];
    return sum;
}

size_t largestPowerOfTwoAtMost(size_t n) {
    size_t p = 1;
    while (p <= n / 2) p *= 2;
    return p;
}

// Sum of `size` bytes mirrored up to the next power of two.
uint32_t mirroredSum(const uint8_t* data, size_t size) {
    size_t p = largestPowerOfTwoAtMost(size);
    if (p == size) return plainSum(data, size);
    size_t rest = size - p;
    size_t restMirrored = largestPowerOfTwoAtMost(rest);
    if (restMirrored != rest) restMirrored *= 2;
    return plainSum(data, p) + mirroredSum(data + p, rest) * static_cast<uint32_t>(p / restMirrored);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: fixchecksum IMAGE.smc [IMAGE.sfc]\n");
        return 1;
    }
    std::string path = argv[1];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fixchecksum: cannot read %s\n", path.c_str());
        return 2;
    }
    std::ostringstream s;
    s << in.rdbuf();
    in.close();
    std::string text = s.str();
    std::vector<uint8_t> file(text.begin(), text.end());

    size_t skip = file.size() % bankSize == copierHeaderSize ? copierHeaderSize : 0;
    size_t imageSize = file.size() - skip;
    if (imageSize == 0 || imageSize % bankSize != 0) {
        std::fprintf(stderr, "fixchecksum: %s is not made of whole 32 KB banks\n", path.c_str());
        return 2;
    }
    uint8_t* image = file.data() + skip;
    if (image[headerOffset + 0x15] != 0x20) {
        std::fprintf(stderr, "fixchecksum: %s has map mode $%02X at $00:FFD5, not $20 (LoROM)\n",
                     path.c_str(), image[headerOffset + 0x15]);
        return 2;
    }

    image[complementOffset] = 0xFF;
    image[complementOffset + 1] = 0xFF;
    image[checksumOffset] = 0x00;
    image[checksumOffset + 1] = 0x00;
    uint16_t checksum = static_cast<uint16_t>(mirroredSum(image, imageSize));
    uint16_t complement = static_cast<uint16_t>(~checksum);
    image[complementOffset] = static_cast<uint8_t>(complement);
    image[complementOffset + 1] = static_cast<uint8_t>(complement >> 8);
    image[checksumOffset] = static_cast<uint8_t>(checksum);
    image[checksumOffset + 1] = static_cast<uint8_t>(checksum >> 8);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) {
        std::fprintf(stderr, "fixchecksum: cannot write %s\n", path.c_str());
        return 2;
    }
    out.close();
    if (argc == 3) {
        std::ofstream plain(argv[2], std::ios::binary | std::ios::trunc);
        plain.write(reinterpret_cast<const char*>(image), static_cast<std::streamsize>(imageSize));
        if (!plain) {
            std::fprintf(stderr, "fixchecksum: cannot write %s\n", argv[2]);
            return 2;
        }
    }
    std::printf("checksum $%04X, complement $%04X\n", checksum, complement);
    return 0;
}
