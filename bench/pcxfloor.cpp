// The floor for the converter: reads and run-length decodes the PCX frames
// that a conversion reads (frames 1 to N, the missing frame N + 1, and frame
// 1 once more for the closing record), and does nothing else.
//
//   pcxfloor BASE N
//
// Frame k is BASE followed by k in four digits and ".pcx", as the converter
// names them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t pixelCount = 64000;

// Decodes one frame into `pixels` and `palette`; false when it cannot be read.
bool readFrame(const std::string& name, uint8_t* pixels, uint8_t* palette) {
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    static uint8_t data[1 << 18];
    size_t length = std::fread(data, 1, sizeof data, f);
    std::fclose(f);
    if (length < 128) return false;
    size_t at = 128;
    uint32_t count = 0;
    while (count < pixelCount) {
        if (at >= length) return false;
        uint8_t b = data[at++];
        if (b < 0xC0) {
            pixels[count++] = b;
            continue;
        }
        if (at >= length) return false;
        uint32_t run = b & 0x3Fu;
        if (run > pixelCount - count) run = pixelCount - count;
        std::memset(pixels + count, data[at++], run);
        count += run;
    }
    if (at >= length || data[at++] != 0x0C || length - at < 768) return false;
    std::memcpy(palette, data + at, 768);
    return true;
}

std::string frameName(const std::string& base, int k) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d.pcx", k);
    return base + number;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pcxfloor BASE N\n");
        return 2;
    }
    std::string base = argv[1];
    int frames = std::atoi(argv[2]);
    static uint8_t pixels[pixelCount], palette[768];
    uint32_t sum = 0;
    int k = 1;
    for (; readFrame(frameName(base, k), pixels, palette); ++k) sum += pixels[k % pixelCount] + palette[k % 768];
    if (k - 1 != frames) {
        std::fprintf(stderr, "pcxfloor: read %d frames, expected %d\n", k - 1, frames);
        return 1;
    }
    if (!readFrame(frameName(base, 1), pixels, palette)) return 1;
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
