// Compressor: the run-length code in which frame records are stored.
//
// A record is coded as two streams, first its bytes at even positions, then
// its bytes at odd positions, back to back with nothing between them. Each
// stream is a sequence of codes:
//   0x00-0x7F n, value:  n + 1 copies of value (written as 0x01-0x7F only)
//   0x80-0xFF n, bytes:  the next n - 0x7F bytes as they are
// A code covers 1 to 128 bytes and never reaches from one stream into the
// other. Two equal neighbouring bytes of a stream always end a literal and
// start a repeat, even a repeat of two. The streams carry no length: a
// reader decodes (length + 1) / 2 even bytes, then length / 2 odd bytes.
#pragma once

#include <cstdint>

#include "streamformat.h"

class Compressor {
public:
    // The most code bytes that compress can write for length bytes: a
    // code costs at most one byte more than the bytes it covers. A record
    // can grow (a stream of x x y x x y ... costs 4 code bytes per 3), so
    // the destination must be sized by this, not by the record.
    static constexpr std::uint32_t maxCompressedLength(std::uint32_t length) { return 2 * length; }

    // Codes the length bytes at source into destination, which holds at
    // least maxCompressedLength(length) bytes; returns the number of code
    // bytes written. Frame records are at least 4 bytes long; a stream
    // without bytes gets no codes.
    std::uint32_t compress(const std::uint8_t* source, std::uint16_t length,
                           std::uint8_t* destination);

private:
    static constexpr std::uint16_t maxCodeLength = 128;   // bytes one code covers
    static constexpr std::uint8_t literalCode = StreamFormat::literalCode;  // literal of one byte
    // Bytes that one stream of a record holds at most.
    static constexpr std::uint32_t maxStreamLength = 32768;
    // The stream is compared with itself one byte on, 64 bytes at a time,
    // and literals are copied sixteen bytes at a time: the buffers reach that
    // far in front of and behind the bytes in use.
    static constexpr std::uint32_t streamFront = 16;
    static constexpr std::uint32_t slack = 80;
    static constexpr std::uint32_t maskWords = maxStreamLength / 64 + 2;

    // Fills equalToPrevious for the count bytes of the stream.
    void markEqualNeighbours(std::uint32_t count);

    // Codes the count bytes of the stream into codes; returns the number of
    // code bytes.
    std::uint32_t compressStream(std::uint32_t count);

    // One stream of the record being coded, its bytes side by side from
    // streamFront on, and its codes. Bytes around the stream are left from
    // earlier records (or zero); they are read but never decide anything.
    std::uint8_t stream[streamFront + maxStreamLength + slack] = {};
    std::uint8_t codes[2 * maxStreamLength + slack] = {};  // maxCompressedLength
    // Bit i (bit i % 64 of word i / 64) is set when byte i of the stream
    // equals byte i - 1; bit 0 and the bits from the stream's end on are
    // clear.
    std::uint64_t equalToPrevious[maskWords] = {};
    // Where the strings of set bits in equalToPrevious start and end
    // (compressStream): at most one place per byte and the one behind, and
    // room for the eight places that a byte of the mask stores at most.
    std::uint16_t stringEdges[maxStreamLength + 2 + 8] = {};
};
