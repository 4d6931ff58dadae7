#include "compress.h"

#include <cstring>

namespace {

// Eight bytes of memory as one word. The byte order does not matter to the
// scans: they only ask which byte of a word comes first in memory.
inline std::uint64_t loadWord(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Of a word that is not 0, the place in memory (0 to 7) of its first byte
// that is not 0.
inline unsigned firstNonZeroByte(std::uint64_t word) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<unsigned>(__builtin_ctzll(word)) / 8;
#elif defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return static_cast<unsigned>(__builtin_clzll(word)) / 8;
#else
    std::uint8_t bytes[8];
    std::memcpy(bytes, &word, sizeof bytes);
    unsigned i = 0;
    while (bytes[i] == 0) ++i;
    return i;
#endif
}

const std::uint64_t lowBits = 0x0101010101010101ull;
const std::uint64_t lowSevenBits = 0x7F7F7F7F7F7F7F7Full;

// The top bit of each byte of word that is 0, nothing else: no carry
// crosses from one byte into the next.
inline std::uint64_t zeroBytes(std::uint64_t word) {
    return ~(((word & lowSevenBits) + lowSevenBits) | word | lowSevenBits);
}

}  // namespace

std::uint32_t Compressor::compress(const std::uint8_t* source, std::uint16_t length,
                                   std::uint8_t* destination) {
    std::uint32_t outputLength = 0;
    for (std::uint32_t parity = 0; parity < 2; ++parity) {
        // The stream's bytes are gathered first, so that the scans for
        // strings and the copies of literals work on neighbouring bytes.
        const std::uint32_t count = (length + 1u - parity) / 2;
        const std::uint8_t* from = source + parity;
        for (std::uint32_t i = 0; i < count; ++i) stream[i] = from[2 * i];
        const std::uint32_t codeLength = compressStream(count);
        std::memcpy(destination + outputLength, codes, codeLength);
        outputLength += codeLength;
    }
    return outputLength;
}

std::uint32_t Compressor::compressStream(std::uint32_t count) {
    // Two equal neighbours start a repeat of up to maxCodeLength bytes; any
    // other byte starts a literal that ends in front of the first pair of
    // equal neighbours, after maxCodeLength bytes, or at the end of the
    // stream. A code that was cut at maxCodeLength is followed by a code
    // that starts afresh, whatever the bytes around the cut are.
    std::uint8_t* output = codes;
    std::uint32_t position = 0;
    while (position < count) {
        const std::uint32_t rest = count - position;
        const std::uint32_t limit = position + (rest < maxCodeLength ? rest : maxCodeLength);
        const std::uint8_t first = stream[position];
        // Both scans may look at up to seven bytes behind limit; the slack
        // behind the stream holds them, and the end is cut back to limit.
        std::uint32_t end = position + 2;
        if (rest >= 2 && stream[position + 1] == first) {
            const std::uint64_t pattern = first * lowBits;
            for (; end < limit; end += 8) {
                const std::uint64_t differing = loadWord(stream + end) ^ pattern;
                if (differing) {
                    end += firstNonZeroByte(differing);
                    break;
                }
            }
            if (end > limit) end = limit;
            output[0] = static_cast<std::uint8_t>(end - position - 1);
            output[1] = first;
            output += 2;
            position = end;
            continue;
        }
        for (; end < limit; end += 8) {
            const std::uint64_t equal = zeroBytes(loadWord(stream + end) ^ loadWord(stream + end - 1));
            if (equal) {
                end += firstNonZeroByte(equal);
                break;
            }
        }
        // The first byte of an equal pair belongs to the repeat behind the
        // literal.
        if (end >= limit)
            end = limit;
        else
            --end;
        const std::uint32_t literalLength = end - position;
        *output++ = static_cast<std::uint8_t>(literalCode + literalLength - 1);
        for (std::uint32_t i = 0; i < literalLength; i += 8)
            std::memcpy(output + i, stream + position + i, 8);
        output += literalLength;
        position = end;
    }
    return static_cast<std::uint32_t>(output - codes);
}
