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

#if defined(__SSE2__)
// For each byte value, the numbers of its set bits from the lowest up (the
// rest 0) and how many there are.
struct SetBitPlaces {
    std::uint8_t places[256][8];
    std::uint8_t count[256];
};

constexpr SetBitPlaces makeSetBitPlaces() {
    SetBitPlaces table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned n = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if (byte >> bit & 1) table.places[byte][n++] = static_cast<std::uint8_t>(bit);
        table.count[byte] = static_cast<std::uint8_t>(n);
    }
    return table;
}

constexpr SetBitPlaces setBitPlaces = makeSetBitPlaces();
#endif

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
        std::uint32_t i = 0;
#if defined(__SSE2__)
        // Sixteen at a time from the 32 record bytes that hold them.
        const __m128i lowByte = _mm_set1_epi16(0x00FF);
        for (; 2 * i + 32 <= length; i += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i + 16));
            if (parity) {
                a = _mm_srli_epi16(a, 8);
                b = _mm_srli_epi16(b, 8);
            } else {
                a = _mm_and_si128(a, lowByte);
                b = _mm_and_si128(b, lowByte);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(a, b));
        }
#endif
        for (; i < count; ++i) bytes[i] = from[2 * i];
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
    // Byte 0 has no neighbour in front; what stands there is not the stream's,
    // nor what stands behind it.
    equalToPrevious[0] &= ~std::uint64_t{1};
    if (count % 64) equalToPrevious[count / 64] &= ~std::uint64_t{0} >> (64 - count % 64);
    equalToPrevious[words] = 0;
}

std::uint32_t Compressor::compressStream(std::uint32_t count) {
    // Two equal neighbours start a repeat of up to maxCodeLength bytes; any
    // other byte starts a literal that ends in front of the first pair of
    // equal neighbours, after maxCodeLength bytes, or at the end of the
    // stream. A code that was cut at maxCodeLength is followed by a code
    // that starts afresh, whatever the bytes around the cut are.
    //
    // The codes follow from the strings of set bits in equalToPrevious: a
    // string from bit q to bit r - 1 is a string of equal bytes from q - 1
    // to r - 1, and the bytes between two such strings are literals. The
    // strings are found from the places where a bit differs from the one
    // before, taken from the mask a word at a time.
    const std::uint8_t* const bytes = stream + streamFront;
    std::uint8_t* output = codes;
    std::uint32_t position = 0;  // where the next code starts

    // A literal code of length bytes from position on.
    auto literal = [&](std::uint32_t length) {
        output[0] = static_cast<std::uint8_t>(literalCode + length - 1);
        for (std::uint32_t i = 0; i < length; i += 16) std::memcpy(output + 1 + i, bytes + position + i, 16);
        output += 1 + length;
        position += length;
    };
    // Literal codes up to a string of equal bytes whose second byte is at
    // second. A literal that reaches second - 1 only by being cut at
    // maxCodeLength takes that byte, and even second's when it ends there.
    auto literalsBefore = [&](std::uint32_t second) {
        while (second - position >= maxCodeLength) literal(maxCodeLength);
        if (second - position >= 2) literal(second - 1 - position);
    };
    // Repeat codes for the equal bytes from position up to end. A single
    // byte left behind a cut starts the literal that follows.
    auto repeats = [&](std::uint32_t end) {
        const std::uint8_t value = bytes[position];
        while (end - position >= 2) {
            const std::uint32_t rest = end - position;
            const std::uint32_t length = rest < maxCodeLength ? rest : maxCodeLength;
            output[0] = static_cast<std::uint8_t>(length - 1);
            output[1] = value;
            output += 2;
            position += length;
        }
    };

    // The places where a string of set bits starts or ends, in order: a
    // string's start, then its end, and so on. A string that reaches the
    // end of the stream ends in the word behind the last one.
    const std::uint32_t words = (count + 63) / 64;
    std::uint32_t places = 0;
    std::uint64_t carry = 0;  // the last bit of the word before
    for (std::uint32_t word = 0; word <= words; ++word) {
        const std::uint64_t bits = equalToPrevious[word];
        std::uint64_t changes = bits ^ (bits << 1 | carry);
        carry = bits >> 63;
#if defined(__SSE2__)
        // A byte of the changes at a time, its places from a table: eight
        // are stored whatever their number, which only moves the end on.
        // A loop over the set bits would end at a place that follows the
        // data, mispredicted in about every word.
        if (!changes) continue;
        const __m128i zero = _mm_setzero_si128();
        for (unsigned part = 0; part < 64; part += 8, changes >>= 8) {
            const unsigned byte = static_cast<unsigned>(changes & 0xFF);
            const __m128i inByte =
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(setBitPlaces.places[byte]));
            const __m128i places16 = _mm_add_epi16(_mm_unpacklo_epi8(inByte, zero),
                                                   _mm_set1_epi16(static_cast<short>(64 * word + part)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(stringEdges + places), places16);
            places += setBitPlaces.count[byte];
        }
#else
        while (changes) {
            stringEdges[places++] = static_cast<std::uint16_t>(64 * word + lowestSetBit(changes));
            changes &= changes - 1;
        }
#endif
    }

    // A string and the literal in front of it. Mostly both fit in one code
    // each: then nothing but a long literal's length decides a branch, as
    // whether a literal stands in front of the string at all (the string
    // may follow the one before directly) follows the data and would be
    // mispredicted about every other time. Its code is written either way
    // and kept only when it has bytes.
    for (std::uint32_t edge = 0; edge < places; edge += 2) {
        const std::uint32_t second = stringEdges[edge];
        const std::uint32_t end = stringEdges[edge + 1];
        if (second - position < maxCodeLength && end - second < maxCodeLength) {
            const std::uint32_t length = second - 1 - position;  // 0 when second follows position
            output[0] = static_cast<std::uint8_t>(literalCode + length - 1);
            std::memcpy(output + 1, bytes + position, 16);
            for (std::uint32_t i = 16; i < length; i += 16) std::memcpy(output + 1 + i, bytes + position + i, 16);
            output += length + (length != 0);
            output[0] = static_cast<std::uint8_t>(end - second);
            output[1] = bytes[second - 1];
            output += 2;
            position = end;
            continue;
        }
        literalsBefore(second);
        repeats(end);
    }
    while (position < count) literal(count - position < maxCodeLength ? count - position : maxCodeLength);
    return static_cast<std::uint32_t>(output - codes);
}
