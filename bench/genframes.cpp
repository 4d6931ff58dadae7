// Writes N frames of an animation as 256-colour PCX pictures of 320 x 200
// pixels, for timing the converter.
//
//   genframes DIR BASE N [scroll]
//
// Frame k is DIR/BASE followed by k in four digits and ".pcx". The pixels are
// run-length encoded row by row as PCX encoders do.
//
// Without "scroll" the animation is smooth, what a game's title or cut scene
// looks like: a sky of gradient bands, a textured ground that stays put, two
// sprites moving a few pixels per frame, and a band of 16 colours that
// cycles through the palette (water).
//
// With "scroll" most of the picture changes from frame to frame: a landscape
// scrolls sideways in layers (clouds, mountains, hills with trees, a striped
// field in front), each layer at its own speed, and two bands of colours
// cycle (the sky's glow and a river).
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

// The height of a ridge at picture column x: a few waves laid over each
// other, between 0 and about 2 * amplitude.
int ridge(int x, double amplitude, double scale) {
    double u = x * scale;
    return static_cast<int>(amplitude * (1.0 + 0.6 * std::sin(u) + 0.3 * std::sin(2.7 * u + 1.3) +
                                         0.1 * std::sin(7.1 * u + 0.4)));
}

void drawScrollFrame(int k, std::vector<uint8_t>& pixels, uint8_t* palette) {
    // Colour bands: 16-31 sky, 32-47 clouds, 48-79 mountains, 80-111 hills,
    // 112-127 trees, 128-159 field, 160-175 river, 224-239 glow.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t c = static_cast<uint8_t>(y < 48 ? 224 + y / 3 : 16 + (y - 48) / 4);  // glow, then sky
            pixels[static_cast<size_t>(y * width + x)] = c;
        }
    }
    // Clouds drift one pixel every second frame.
    for (int n = 0; n < 6; ++n) {
        int cx = (n * 97 + 400 - k / 2) % 400 - 40, cy = 12 + (n * 23) % 40;
        for (int y = -8; y <= 8; ++y)
            for (int x = -30; x <= 30; ++x)
                if (x * x + 12 * y * y <= 900 && cx + x >= 0 && cx + x < width)
                    pixels[static_cast<size_t>((cy + y) * width + cx + x)] = static_cast<uint8_t>(32 + (y + 8) / 2);
    }
    for (int x = 0; x < width; ++x) {
        // Mountains: one pixel a frame.
        int mx = x + k;
        int top = 120 - ridge(mx, 30, 0.021);
        for (int y = top; y < 150; ++y)
            pixels[static_cast<size_t>(y * width + x)] =
                static_cast<uint8_t>(48 + (y - 60) / 3);
        // Hills: two pixels a frame, with trees standing on them.
        int hx = x + 2 * k;
        int hill = 150 - ridge(hx, 10, 0.03);
        for (int y = hill; y < 160; ++y)
            pixels[static_cast<size_t>(y * width + x)] =
                static_cast<uint8_t>(80 + ((y - hill) / 2) % 32);
        int treeX = hx % 41;
        if (treeX < 7) {
            int treeTop = hill - 16 + std::abs(treeX - 3) * 3;
            for (int y = treeTop; y < hill; ++y)
                pixels[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(112 + (y - treeTop) % 16);
        }
        // River at rows 160-167 (its colours cycle), field below: one pixel
        // a frame, in furrows that widen towards the bottom.
        for (int y = 160; y < 168; ++y)
            pixels[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(160 + (x / 8 + y) % 16);
        int fx = x + k;
        for (int y = 168; y < height; ++y) {
            int furrow = (fx * 2 / (y - 150)) % 8;
            pixels[static_cast<size_t>(y * width + x)] = static_cast<uint8_t>(128 + furrow * 4 + (y - 168) / 8);
        }
    }

    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i);
        palette[3 * i + 1] = static_cast<uint8_t>((i * 7) & 0xFF);
        palette[3 * i + 2] = static_cast<uint8_t>(255 - i);
    }
    for (int i = 0; i < 16; ++i) {
        int glow = (i + k) % 16, river = (i + 2 * k) % 16;
        palette[3 * (224 + i)] = 255;
        palette[3 * (224 + i) + 1] = static_cast<uint8_t>(96 + 8 * glow);
        palette[3 * (224 + i) + 2] = static_cast<uint8_t>(32 + 4 * glow);
        palette[3 * (160 + i)] = static_cast<uint8_t>(16 * river);
        palette[3 * (160 + i) + 1] = static_cast<uint8_t>(64 + 8 * river);
        palette[3 * (160 + i) + 2] = 255;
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
        std::fprintf(stderr, "usage: genframes DIR BASE N [scroll]\n");
        return 2;
    }
    const bool scroll = argc > 4 && std::string(argv[4]) == "scroll";
    std::string dir = argv[1], base = argv[2];
    int frames = std::atoi(argv[3]);
    std::vector<uint8_t> pixels(static_cast<size_t>(width * height));
    uint8_t palette[768];
    for (int k = 1; k <= frames; ++k) {
        if (scroll)
            drawScrollFrame(k, pixels, palette);
        else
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
