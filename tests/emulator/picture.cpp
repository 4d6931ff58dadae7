#include "picture.h"

#include <cctype>
#include <cstdio>
#include <fstream>

namespace emu {

namespace {

bool writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Reads one unsigned decimal header field of a PPM, skipping white space and
// "#" comments in front of it. Advances `pos`; false when there is none.
bool readHeaderNumber(const std::string& bytes, size_t& pos, unsigned long& value) {
    for (;;) {
        while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
        if (pos < bytes.size() && bytes[pos] == '#') {
            while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            continue;
        }
        break;
    }
    if (pos >= bytes.size() || !std::isdigit(static_cast<unsigned char>(bytes[pos]))) return false;
    value = 0;
    while (pos < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[pos]))) {
        value = value * 10 + static_cast<unsigned long>(bytes[pos] - '0');
        if (value > 1000000) return false;
        ++pos;
    }
    return true;
}

uint32_t crc32(const std::string& bytes, size_t from) {
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i)
        c = table[(c ^ static_cast<uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void putBigEndian32(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void putChunk(std::string& png, const char* type, const std::string& data) {
    putBigEndian32(png, static_cast<uint32_t>(data.size()));
    size_t typeStart = png.size();
    png.append(type, 4);
    png += data;
    putBigEndian32(png, crc32(png, typeStart));
}


// Writes deflate bits, least significant bit first, as RFC 1951 packs them.
class BitWriter {
public:
    explicit BitWriter(std::string& out) : out_(out) {}
    void bits(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) put((value >> i) & 1);
    }
    // A Huffman code goes out most significant bit first.
    void code(uint32_t value, unsigned length) {
        for (unsigned i = length; i-- > 0;) put((value >> i) & 1);
    }
    void flush() {
        if (count_) out_ += static_cast<char>(byte_);
        byte_ = 0;
        count_ = 0;
    }

private:
    void put(uint32_t bit) {
        byte_ |= static_cast<uint8_t>(bit << count_);
        if (++count_ == 8) flush();
    }
    std::string& out_;
    uint8_t byte_ = 0;
    unsigned count_ = 0;
};

// The fixed Huffman code of a literal/length symbol (RFC 1951, 3.2.6).
void putSymbol(BitWriter& w, unsigned symbol) {
    if (symbol < 144) w.code(0x30 + symbol, 8);
    else if (symbol < 256) w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.code(symbol - 256, 7);
    else w.code(0xC0 + symbol - 280, 8);
}

// Compresses `raw` into one deflate block with the fixed codes. The only
// matches it looks for are at a distance of 3 bytes, one RGB pixel: runs of
// one colour, which is what pictures of this kind are made of.
std::string deflateFixed(const std::string& raw) {
    static const unsigned lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                            15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                            67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    std::string out;
    BitWriter w(out);
    w.bits(1, 1);  // the last block
    w.bits(1, 2);  // fixed Huffman codes
    size_t i = 0;
    while (i < raw.size()) {
        size_t run = 0;
        if (i >= 3)
            while (run < 258 && i + run < raw.size() && raw[i + run] == raw[i + run - 3]) ++run;
        if (run < 3) {
            putSymbol(w, static_cast<uint8_t>(raw[i]));
            ++i;
            continue;
        }
        unsigned code = 28;
        while (lengthBase[code] > run) --code;
        putSymbol(w, 257 + code);
        w.bits(static_cast<uint32_t>(run - lengthBase[code]), lengthExtra[code]);
        w.code(2, 5);  // distance code 2: a distance of 3
        i += run;
    }
    putSymbol(w, 256);  // end of block
    w.flush();
    return out;
}

}  // namespace

bool writePpm(const std::string& path, const Picture& picture) {
    std::string bytes = "P6\n" + std::to_string(picture.width) + " " +
                        std::to_string(picture.height) + "\n255\n";
    bytes.append(reinterpret_cast<const char*>(picture.rgb.data()), picture.rgb.size());
    return writeBytes(path, bytes);
}

bool parsePpm(const std::string& bytes, Picture& picture) {
    picture = Picture();
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return false;
    size_t pos = 2;
    unsigned long width, height, maxValue;
    if (!readHeaderNumber(bytes, pos, width) || !readHeaderNumber(bytes, pos, height) ||
        !readHeaderNumber(bytes, pos, maxValue))
        return false;
    if (maxValue != 255 || width == 0 || height == 0) return false;
    // Exactly one white space character separates the header from the pixels.
    if (pos >= bytes.size() || !std::isspace(static_cast<unsigned char>(bytes[pos]))) return false;
    ++pos;
    size_t size = static_cast<size_t>(width) * height * 3;
    if (size > bytes.size() - pos) return false;
    picture.width = static_cast<unsigned>(width);
    picture.height = static_cast<unsigned>(height);
    picture.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                       bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
    return true;
}

bool writePng(const std::string& path, const Picture& picture) {
    std::string png("\x89PNG\r\n\x1a\n", 8);

    std::string header;
    putBigEndian32(header, picture.width);
    putBigEndian32(header, picture.height);
    header += '\x08';  // 8 bits per sample
    header += '\x02';  // colour type: RGB
    header += '\0';    // deflate
    header += '\0';    // standard filters
    header += '\0';    // no interlace
    putChunk(png, "IHDR", header);

    // The filtered image: every row starts with filter type 0 (none).
    std::string raw;
    size_t rowBytes = size_t(picture.width) * 3;
    raw.reserve((rowBytes + 1) * picture.height);
    for (unsigned y = 0; y < picture.height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(&picture.rgb[y * rowBytes]), rowBytes);
    }

    // zlib stream: header, one deflate block, Adler-32.
    std::string z("\x78\x01", 2);
    z += deflateFixed(raw);
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian32(z, (b << 16) | a);
    putChunk(png, "IDAT", z);
    putChunk(png, "IEND", "");
    return writeBytes(path, png);
}

}  // namespace emu
