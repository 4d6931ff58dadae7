#include "animator.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pcxfile.h"

namespace {

using StreamFormat::breakMarker;
using StreamFormat::colourCount;
using StreamFormat::endMarker;
using StreamFormat::tileDataLength;

// The frames' pictures are what the records carry.
static_assert(PcxFile::colourCount == colourCount && PcxFile::snesDataLength == tileDataLength,
              "PcxFile's SNES colours and tile data are not those of the stream");

#if defined(__SSE2__)
// The numbers of the lowest and of the highest set bit of a mask that is
// not 0.
inline unsigned lowestSetBit(unsigned mask) {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctz(mask));
#else
    unsigned bit = 0;
    while (!(mask >> bit & 1)) ++bit;
    return bit;
#endif
}

inline unsigned highestSetBit(unsigned mask) {
#if defined(__GNUC__)
    return 31u - static_cast<unsigned>(__builtin_clz(mask));
#else
    unsigned bit = 31;
    while (!(mask >> bit & 1)) --bit;
    return bit;
#endif
}
#endif

// The first offset from i on, up to end, at which the two byte arrays
// differ; end when they agree up to there. Compares 32, then 8 bytes at a
// time where it can, since most of two neighbouring frames is usually equal.
unsigned skipEqualBytes(const std::uint8_t* a, const std::uint8_t* b, unsigned i, unsigned end) {
#if defined(__SSE2__)
    // 32 bytes at a time, the first differing one found from the mask of
    // equal ones.
    while (end - i >= 32) {
        const __m128i* const x = reinterpret_cast<const __m128i*>(a + i);
        const __m128i* const y = reinterpret_cast<const __m128i*>(b + i);
        const unsigned equal =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(x), _mm_loadu_si128(y)))) |
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(x + 1), _mm_loadu_si128(y + 1))))
                << 16;
        if (equal != 0xFFFFFFFFu) return i + lowestSetBit(~equal);
        i += 32;
    }
#else
    while (end - i >= 32 && std::memcmp(a + i, b + i, 32) == 0) i += 32;
#endif
    while (end - i >= 8 && std::memcmp(a + i, b + i, 8) == 0) i += 8;
    while (i < end && a[i] == b[i]) ++i;
    return i;
}

}  // namespace

void Animator::writeWord(std::uint16_t value, std::uint16_t& position, std::uint8_t* buffer) const {
    buffer[position] = static_cast<std::uint8_t>(value);
    buffer[position + 1] = static_cast<std::uint8_t>(value >> 8);
    position = static_cast<std::uint16_t>(position + 2);
}

std::uint16_t Animator::writeOutFirstScreenData(const PcxFile& frame, std::uint8_t* buffer) const {
    const std::uint16_t* palette = frame.getSnesPalette();
    std::uint16_t position = 0;
    writeWord(2 * colourCount, position, buffer);
    buffer[position++] = 0;  // first colour
    for (int i = 0; i < colourCount; ++i) writeWord(palette[i], position, buffer);
    writeWord(endMarker, position, buffer);
    writeWord(0, position, buffer);  // word offset
    writeWord(tileDataLength, position, buffer);
    std::memcpy(buffer + position, frame.getSnesData(), tileDataLength);
    position = static_cast<std::uint16_t>(position + tileDataLength);
    writeWord(endMarker, position, buffer);
    return position;
}

std::uint16_t Animator::evaluateDifferences(const PcxFile& previous, const PcxFile& current,
                                            std::uint8_t* buffer) const {
    const std::uint16_t* oldPalette = previous.getSnesPalette();
    const std::uint16_t* newPalette = current.getSnesPalette();
    std::uint16_t position = 0;
    // Stands for the time the player needs to apply the entries so far; it
    // runs on from the colours into the tiles.
    unsigned transferCost = 0;

    for (unsigned i = 0; i < colourCount;) {
        if (oldPalette[i] == newPalette[i]) {
            ++i;
            continue;
        }
        const unsigned start = i;
        const unsigned end = findColourChangeEnd(static_cast<std::uint16_t>(start), previous, current);
        transferCost += end - start + entryCost;
        writeWord(static_cast<std::uint16_t>(2 * (end - start)), position, buffer);
        buffer[position++] = static_cast<std::uint8_t>(start);
        for (unsigned c = start; c < end; ++c) writeWord(newPalette[c], position, buffer);
        i = end;
    }
    writeWord(endMarker, position, buffer);

    const std::uint8_t* oldTiles = previous.getSnesData();
    const std::uint8_t* newTiles = current.getSnesData();
    for (unsigned i = skipEqualBytes(oldTiles, newTiles, 0, tileDataLength); i < tileDataLength;
         i = skipEqualBytes(oldTiles, newTiles, i, tileDataLength)) {
        // Entries address whole words, so a change in an odd byte starts
        // its entry one byte earlier.
        const unsigned start = i & ~1u;
        const unsigned end = findAnimateEnd(static_cast<std::uint16_t>(start), previous, current);
        transferCost += end - start + entryCost;
        if (transferCost >= breakCost) {
            writeWord(breakMarker, position, buffer);
            transferCost = 0;
        }
        writeWord(static_cast<std::uint16_t>(start / 2), position, buffer);
        writeWord(static_cast<std::uint16_t>(end - start), position, buffer);
        std::memcpy(buffer + position, newTiles + start, end - start);
        position = static_cast<std::uint16_t>(position + (end - start));
        i = end;
    }
    writeWord(endMarker, position, buffer);
    return position;
}

std::uint16_t Animator::findColourChangeEnd(std::uint16_t start, const PcxFile& previous,
                                            const PcxFile& current) const {
    const std::uint16_t* oldPalette = previous.getSnesPalette();
    const std::uint16_t* newPalette = current.getSnesPalette();
    unsigned end = start;
    unsigned equalInRow = 0;
    for (unsigned i = start; i < colourCount; ++i) {
        if (oldPalette[i] != newPalette[i]) {
            end = i + 1;
            equalInRow = 0;
        } else if (++equalInRow == gapLength) {
            break;
        }
    }
    return static_cast<std::uint16_t>(end);
}

std::uint16_t Animator::findAnimateEnd(std::uint16_t start, const PcxFile& previous,
                                       const PcxFile& current) const {
    const std::uint8_t* oldTiles = previous.getSnesData();
    const std::uint8_t* newTiles = current.getSnesData();
    // The words that one entry can take, equal words inside it included.
    const unsigned windowEnd =
        tileDataLength - start > 2 * maxEntryWords ? start + 2 * maxEntryWords : tileDataLength;
    // The word at start differs. The entry ends behind the last differing
    // word that has fewer than gapLength equal words in front of it.
    unsigned end = start + 2u;
    unsigned i = end;
#if defined(__SSE2__)
    // Sixteen words at a time, as a mask with bit w set when word w of
    // them differs. The gap can only be complete in front of a block's
    // first differing word: the words of a block lie closer together.
    while (windowEnd - i >= 32 && i - end < 2 * gapLength) {
        const __m128i* const a = reinterpret_cast<const __m128i*>(oldTiles + i);
        const __m128i* const b = reinterpret_cast<const __m128i*>(newTiles + i);
        const __m128i equal = _mm_packs_epi16(
            _mm_cmpeq_epi16(_mm_loadu_si128(a), _mm_loadu_si128(b)),
            _mm_cmpeq_epi16(_mm_loadu_si128(a + 1), _mm_loadu_si128(b + 1)));
        const unsigned differing = ~static_cast<unsigned>(_mm_movemask_epi8(equal)) & 0xFFFFu;
        if (differing) {
            if (i + 2 * lowestSetBit(differing) - end >= 2 * gapLength) break;
            end = i + 2 * (highestSetBit(differing) + 1);
        }
        i += 32;
    }
#endif
    while (i < windowEnd && i - end < 2 * gapLength) {
        if (windowEnd - i >= 8) {
            // Four words at a time. Equal ones are stepped over whole:
            // whether the gap is then passed by a few words does not
            // matter, as all of them are equal. Of differing ones, those
            // behind a complete gap are not taken.
            if (std::memcmp(oldTiles + i, newTiles + i, 8) != 0) {
                for (unsigned k = i; k < i + 8; k += 2)
                    if (std::memcmp(oldTiles + k, newTiles + k, 2) != 0 && k - end < 2 * gapLength)
                        end = k + 2;
            }
            i += 8;
            continue;
        }
        if (std::memcmp(oldTiles + i, newTiles + i, 2) != 0) end = i + 2;
        i += 2;
    }
    return static_cast<std::uint16_t>(end);
}
