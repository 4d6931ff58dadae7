#include "tileconversion.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#include <immintrin.h>
#define TILE_CONVERSION_GFNI 1
#endif
#endif

namespace {

constexpr int pictureWidth = 320;
constexpr int tileColumns = 32;           // the middle 256 columns of the picture
constexpr int tileRows = 25;
constexpr int firstTileColumnPixel = 32;  // picture column of tile column 0
constexpr int tileBytes = 64;             // 8 rows x 8 planes

// Transposes the 8 x 8 bit matrix held in x, where bit 8r + c is row r,
// column c: afterwards bit 8r + c holds what bit 8c + r held. Three
// rounds swap ever larger blocks across the diagonal.
inline std::uint64_t transposeBits(std::uint64_t x) {
    std::uint64_t t;
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

void convertPlain(const std::uint8_t* pixels, std::uint8_t* tiles) {
    // Transposes the row's 8 x 8 bits.
    std::uint8_t* tile = tiles;
    for (int tileRow = 0; tileRow < tileRows; ++tileRow) {
        for (int tileColumn = 0; tileColumn < tileColumns; ++tileColumn, tile += tileBytes) {
            const std::uint8_t* row = pixels + tileRow * 8 * pictureWidth +
                                      firstTileColumnPixel + tileColumn * 8;
            for (int pixelRow = 0; pixelRow < 8; ++pixelRow, row += pictureWidth) {
                // Byte 7 - i holds pixel i, so that after the transpose
                // byte b holds plane b with the leftmost pixel in bit 7.
                std::uint64_t bits = 0;
                for (int i = 0; i < 8; ++i) bits = bits << 8 | row[i];
                bits = transposeBits(bits);
                // Plane 2p + k of the row goes to 16p + 2 * pixelRow + k.
                for (int plane = 0; plane < 8; ++plane)
                    tile[16 * (plane >> 1) + 2 * pixelRow + (plane & 1)] =
                        static_cast<std::uint8_t>(bits >> (8 * plane));
            }
        }
    }
}

#if defined(__SSE2__)
// Stores the four plane pairs of a tile. Streamed past the caches, the
// stores do not wait for the lines to come from where they are held: the
// tile data that another thread reads on another processor would
// otherwise be fetched back line by line each time a buffer is used again.
inline void storeTile(std::uint8_t* tile, const __m128i (&pair)[4], bool streamed) {
    __m128i* const pairs = reinterpret_cast<__m128i*>(tile);
    for (int p = 0; p < 4; ++p) {
        if (streamed)
            _mm_stream_si128(pairs + p, pair[p]);
        else
            _mm_storeu_si128(pairs + p, pair[p]);
    }
}

// Sorts the words of a tile's eight pixel rows into its four 16-byte plane
// pairs and stores them: rowPairs[j] holds rows 2j and 2j + 1, its 32-bit
// unit d plane pair d of both (plane pair 3 - d where pairsReversed).
inline void storePlanePairs(std::uint8_t* tile, const __m128i (&rowPairs)[4], bool pairsReversed, bool streamed) {
    const __m128i low01 = _mm_unpacklo_epi32(rowPairs[0], rowPairs[1]);
    const __m128i low23 = _mm_unpacklo_epi32(rowPairs[2], rowPairs[3]);
    const __m128i high01 = _mm_unpackhi_epi32(rowPairs[0], rowPairs[1]);
    const __m128i high23 = _mm_unpackhi_epi32(rowPairs[2], rowPairs[3]);
    const __m128i inOrder[4] = {_mm_unpacklo_epi64(low01, low23), _mm_unpackhi_epi64(low01, low23),
                                _mm_unpacklo_epi64(high01, high23), _mm_unpackhi_epi64(high01, high23)};
    const __m128i reversed[4] = {inOrder[3], inOrder[2], inOrder[1], inOrder[0]};
    storeTile(tile, pairsReversed ? reversed : inOrder, streamed);
}

void convertSse2(const std::uint8_t* pixels, std::uint8_t* tiles, bool streamed) {
    // A tile at a time, two of its pixel rows in each of four registers.
    // Row r as a 64-bit word has plane b of pixel i in bit 8i + b; flipped
    // about the anti-diagonal (8r + c goes to 8(7 - c) + 7 - r), byte 7 - b
    // holds plane b with pixel i in bit 7 - i. With the bytes of each
    // 16-bit word swapped, word 3 - p holds plane pair p of the row, even
    // plane first.
    const __m128i k1 = _mm_set1_epi64x(static_cast<long long>(0xAA00AA00AA00AA00ull));
    const __m128i k2 = _mm_set1_epi64x(static_cast<long long>(0xCCCC0000CCCC0000ull));
    const __m128i k4 = _mm_set1_epi64x(static_cast<long long>(0xF0F0F0F00F0F0F0Full));
    std::uint8_t* tile = tiles;
    for (int tileRow = 0; tileRow < tileRows; ++tileRow) {
        for (int tileColumn = 0; tileColumn < tileColumns; ++tileColumn, tile += tileBytes) {
            const std::uint8_t* row = pixels + tileRow * 8 * pictureWidth +
                                      firstTileColumnPixel + tileColumn * 8;
            __m128i rowPairs[4];
            for (int j = 0; j < 4; ++j, row += 2 * pictureWidth) {
                __m128i x = _mm_unpacklo_epi64(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)),
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + pictureWidth)));
                __m128i t = _mm_xor_si128(x, _mm_slli_epi64(x, 36));
                x = _mm_xor_si128(x, _mm_and_si128(k4, _mm_xor_si128(t, _mm_srli_epi64(x, 36))));
                t = _mm_and_si128(k2, _mm_xor_si128(x, _mm_slli_epi64(x, 18)));
                x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_srli_epi64(t, 18)));
                t = _mm_and_si128(k1, _mm_xor_si128(x, _mm_slli_epi64(x, 9)));
                x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_srli_epi64(t, 9)));
                x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
                // Words of rows 2j and 2j + 1 side by side: 32-bit unit d
                // holds plane pair 3 - d of both rows.
                rowPairs[j] = _mm_unpacklo_epi16(x, _mm_srli_si128(x, 8));
            }
            storePlanePairs(tile, rowPairs, true, streamed);
        }
    }
    if (streamed) _mm_sfence();
}
#endif

#if defined(TILE_CONVERSION_GFNI)
// A tile at a time, two of its pixel rows in each of four registers. With
// the constant as the first operand, the affine transformation gives byte
// b of a row's 64-bit word bit b of each of its pixels, the leftmost in bit
// 7: plane b of the row. Word p of the row is then plane pair p, even plane
// first.
__attribute__((target("gfni"))) void convertGfni(const std::uint8_t* pixels, std::uint8_t* tiles, bool streamed) {
    const __m128i planeOfPixel = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    std::uint8_t* tile = tiles;
    for (int tileRow = 0; tileRow < tileRows; ++tileRow) {
        for (int tileColumn = 0; tileColumn < tileColumns; ++tileColumn, tile += tileBytes) {
            const std::uint8_t* row = pixels + tileRow * 8 * pictureWidth + firstTileColumnPixel + tileColumn * 8;
            __m128i rowPairs[4];
            for (int j = 0; j < 4; ++j, row += 2 * pictureWidth) {
                const __m128i x = _mm_gf2p8affine_epi64_epi8(
                    planeOfPixel,
                    _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + pictureWidth))),
                    0);
                // Words of rows 2j and 2j + 1 side by side: 32-bit unit d
                // holds plane pair d of both rows.
                rowPairs[j] = _mm_unpacklo_epi16(x, _mm_srli_si128(x, 8));
            }
            storePlanePairs(tile, rowPairs, false, streamed);
        }
    }
    if (streamed) _mm_sfence();
}

// CPUID leaf 7, ECX bit 8. The instructions use only the SSE registers,
// which every x86-64 system saves, so the processor's word is enough. One
// query: under a hypervisor each one leaves the guest.
bool processorHasGfni() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ecx >> 8 & 1) != 0;
}
#endif

}  // namespace

bool TileConversion::available(Method method) {
    switch (method) {
    case plain: return true;
#if defined(__SSE2__)
    case sse2: return true;
#endif
#if defined(TILE_CONVERSION_GFNI)
    case gfni: {
        static const bool has = processorHasGfni();
        return has;
    }
#endif
    default: return false;
    }
}

TileConversion::Method TileConversion::fastest() {
    static const Method best = available(gfni) ? gfni : available(sse2) ? sse2 : plain;
    return best;
}

void TileConversion::convert(Method method, const std::uint8_t* pixels, std::uint8_t* tiles, bool forAnotherThread) {
#if defined(__SSE2__)
    // Streamed stores need 16-byte alignment, which new gives.
    const bool streamed = forAnotherThread && reinterpret_cast<std::uintptr_t>(tiles) % 16 == 0;
#else
    (void)forAnotherThread;
#endif
    switch (method) {
#if defined(TILE_CONVERSION_GFNI)
    case gfni: convertGfni(pixels, tiles, streamed); return;
#endif
#if defined(__SSE2__)
    case sse2: convertSse2(pixels, tiles, streamed); return;
#endif
    default: convertPlain(pixels, tiles); return;
    }
}
