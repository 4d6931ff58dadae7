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
    enum State : std::int16_t {
        nothingRead,
        oneCodeRead,
        buildRepeatString,
        buildCollectionString,
        finished
    };

    static constexpr std::uint16_t maxCodeLength = 128;   // bytes one code covers
    static constexpr std::uint8_t literalCode = 0x80;     // literal of one byte

    // One step of the stream coder in each state; each reads at inputPosition,
    // writes at outputLength and sets the next state.
    void nothingReadProcessing();
    void oneCodeReadProcessing();
    void buildRepeatStringProcessing();
    void buildCollectionStringProcessing();

    // Takes the byte at inputPosition and moves on to the next byte of the
    // same stream.
    std::uint8_t takeByte();
    bool moreBytes() const { return inputPosition < inputLength; }
    void emit(std::uint8_t byte) { output[outputLength++] = byte; }
    void emitRepeat();
    void emitCollection();

    const std::uint8_t* input;
    std::uint32_t inputLength;
    std::uint32_t inputPosition;  // steps by 2 within a stream
    std::uint8_t* output;
    std::uint32_t outputLength;   // can pass 65535 for a large record
    std::uint8_t repeatValue;
    std::uint16_t repeatCount;
    std::uint8_t collection[maxCodeLength];
    std::uint16_t collectionLength;
    std::uint8_t firstValue;
    std::uint8_t currentValue;
    State state;
};
