#include "compress.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The number of the lowest set bit of a word that is not 0.
inline unsigned lowestSetBit(std::uint64_t word) {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(word));
#else
    unsigned bit = 0;
    while (!(word >> bit & 1)) ++bit;
    return bit;
#endif
}

}  // namespace

std::uint32_t Compressor::compress(const std::uint8_t* source, std::uint16_t length,
                                   std::uint8_t* destination) {
    std::uint32_t outputLength = 0;
    std::uint8_t* const bytes = stream + streamFront;
    for (std::uint32_t parity = 0; parity < 2; ++parity) {
        // The stream's bytes are gathered first, so that they can be
        // compared with their neighbours many at a time and literals copied
        // as they are.
        const std::uint32_t count = (length + 1u - parity) / 2;
        const std::uint8_t* from = source + parity;
        for (std::uint32_t i = 0; i < count; ++i) bytes[i] = from[2 * i];
        markEqualNeighbours(count);
        const std::uint32_t codeLength = compressStream(count);
        std::memcpy(destination + outputLength, codes, codeLength);
        outputLength += codeLength;
    }
    return outputLength;
}

void Compressor::markEqualNeighbours(std::uint32_t count) {
    const std::uint8_t* const bytes = stream + streamFront;
    const std::uint32_t words = (count + 63) / 64;
    for (std::uint32_t w = 0; w < words; ++w) {
        const std::uint8_t* at = bytes + 64 * w;
        std::uint64_t bits = 0;
#if defined(__SSE2__)
        for (int part = 0; part < 4; ++part, at += 16) {
            const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
            const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(current, before)));
            bits |= static_cast<std::uint64_t>(equal) << (16 * part);
        }
#else
        for (int i = 0; i < 64; ++i) bits |= static_cast<std::uint64_t>(at[i] == at[i - 1]) << i;
#endif
        equalToPrevious[w] = bits;
    }
    // Byte 0 has no neighbour in front; what stands there is not the stream's.
    equalToPrevious[0] &= ~std::uint64_t{1};
}

std::uint32_t Compressor::findBit(bool isSet, std::uint32_t from, std::uint32_t limit) const {
    const std::uint64_t flip = isSet ? 0 : ~std::uint64_t{0};
    std::uint32_t word = from / 64;
    // The bits below from are shifted out; zeros shifted in at the top are
    // never taken for a find.
    std::uint64_t bits = (equalToPrevious[word] ^ flip) >> (from % 64);
    std::uint32_t base = from;
    while (bits == 0) {
        base = 64 * ++word;
        if (base >= limit) return limit;
        bits = equalToPrevious[word] ^ flip;
    }
    const std::uint32_t found = base + lowestSetBit(bits);
    return found < limit ? found : limit;
}

std::uint32_t Compressor::compressStream(std::uint32_t count) {
    // Two equal neighbours start a repeat of up to maxCodeLength bytes; any
    // other byte starts a literal that ends in front of the first pair of
    // equal neighbours, after maxCodeLength bytes, or at the end of the
    // stream. A code that was cut at maxCodeLength is followed by a code
    // that starts afresh, whatever the bytes around the cut are.
    const std::uint8_t* const bytes = stream + streamFront;
    std::uint8_t* output = codes;
    std::uint32_t position = 0;
    while (position < count) {
        const std::uint32_t rest = count - position;
        const std::uint32_t limit = position + (rest < maxCodeLength ? rest : maxCodeLength);
        const bool pair = rest >= 2 && (equalToPrevious[(position + 1) / 64] >> ((position + 1) % 64) & 1);
        if (pair) {
            const std::uint32_t end = findBit(false, position + 2, limit);
            output[0] = static_cast<std::uint8_t>(end - position - 1);
            output[1] = bytes[position];
            output += 2;
            position = end;
            continue;
        }
        std::uint32_t end = rest >= 2 ? findBit(true, position + 2, limit) : limit;
        // The first byte of an equal pair belongs to the repeat behind the
        // literal.
        if (end < limit) --end;
        const std::uint32_t literalLength = end - position;
        *output++ = static_cast<std::uint8_t>(literalCode + literalLength - 1);
        for (std::uint32_t i = 0; i < literalLength; i += 8)
            std::memcpy(output + i, bytes + position + i, 8);
        output += literalLength;
        position = end;
    }
    return static_cast<std::uint32_t>(output - codes);
}
