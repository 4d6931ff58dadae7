// Writes N frames of a smooth animation as 256-colour PCX pictures of
// 320 x 200 pixels, for timing the converter.
//
//   genframes DIR BASE N
//
// Frame k is DIR/BASE followed by k in four digits and ".pcx". The picture is
// what a game's title or cut scene looks like: a sky of gradient bands, a
// textured ground that stays put, two sprites moving a few pixels per frame,
// and a band of 16 colours that cycles through the palette (water). The
// pixels are run-length encoded row by row as PCX encoders do.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int width = 320, height = 200;

uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

void drawFrame(int k, std::vector<uint8_t>& pixels, uint8_t* palette) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t c;
            if (y < 110) c = static_cast<uint8_t>(16 + y / 5);                  // sky bands
            else if (y < 130) c = static_cast<uint8_t>(240 + (x / 6 + y) % 16);  // water
            else c = static_cast<uint8_t>(64 + hash(static_cast<uint32_t>(y * width + x)) % 48);  // ground
            pixels[static_cast<size_t>(y * width + x)] = c;
        }
    }
    // Two sprites: a ball on a sine path and a box walking along the ground.
    double t = k * 0.05;
    int bx = 40 + static_cast<int>(120 + 110 * std::sin(t)), by = 30 + static_cast<int>(40 + 30 * std::cos(t * 1.7));
    for (int y = -16; y <= 16; ++y)
        for (int x = -16; x <= 16; ++x)
            if (x * x + y * y <= 256 && by + y >= 0 && by + y < height && bx + x >= 0 && bx + x < width)
                pixels[static_cast<size_t>((by + y) * width + bx + x)] = static_cast<uint8_t>(128 + (x * x + y * y) / 8);
    int wx = 32 + (k * 2) % 224, wy = 150 + (k / 4) % 3;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 16; ++x)
            pixels[static_cast<size_t>((wy + y) * width + wx + x)] = static_cast<uint8_t>(176 + ((x / 4 + y / 4 + k / 3) % 8));

    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i);
        palette[3 * i + 1] = static_cast<uint8_t>((i * 7) & 0xFF);
        palette[3 * i + 2] = static_cast<uint8_t>(255 - i);
    }
    for (int i = 0; i < 16; ++i) {  // the cycling water band
        int j = (i + k) % 16;
        palette[3 * (240 + i)] = static_cast<uint8_t>(16 * j);
        palette[3 * (240 + i) + 1] = static_cast<uint8_t>(64 + 8 * j);
        palette[3 * (240 + i) + 2] = 255;
    }
}

bool writePcx(const std::string& name, const std::vector<uint8_t>& pixels, const uint8_t* palette) {
    std::vector<uint8_t> out(128, 0);
    out[0] = 10;  // manufacturer
    out[1] = 5;   // version
    out[2] = 1;   // run-length encoding
    out[3] = 8;   // bits per pixel
    out[8] = (width - 1) & 0xFF;
    out[9] = (width - 1) >> 8;
    out[10] = (height - 1) & 0xFF;
    out[11] = (height - 1) >> 8;
    out[12] = 72;
    out[14] = 72;
    out[65] = 1;  // planes
    out[66] = width & 0xFF;
    out[67] = width >> 8;
    out[68] = 1;  // colour palette
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &pixels[static_cast<size_t>(y * width)];
        for (int x = 0; x < width;) {
            int run = 1;
            while (x + run < width && run < 63 && row[x + run] == row[x]) ++run;
            if (run > 1 || row[x] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
            out.push_back(row[x]);
            x += run;
        }
    }
    out.push_back(0x0C);
    out.insert(out.end(), palette, palette + 768);
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: genframes DIR BASE N\n");
        return 2;
    }
    std::string dir = argv[1], base = argv[2];
    int frames = std::atoi(argv[3]);
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
    uint8_t palette[768];
    for (int k = 1; k <= frames; ++k) {
        drawFrame(k, pixels, palette);
        char number[16];
        std::snprintf(number, sizeof number, "%04d.pcx", k);
        if (!writePcx(dir + "/" + base + number, pixels, palette)) {
            std::fprintf(stderr, "genframes: cannot write frame %d\n", k);
            return 1;
        }
    }
    return 0;
}
