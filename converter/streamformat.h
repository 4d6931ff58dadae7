// StreamFormat: the two files of an animation as the console's player reads
// them, and the frame records they carry. The one home of their numbers, for
// the writers (Animator, Compressor, FileSaver), the decoder (StreamDecoder)
// and the preview.
//
// The frame table (.SAF) holds one entry of tableEntryLength bytes per
// record, then terminatorLength bytes terminatorByte:
//   bank position (32 bits) of the record's first byte in the data file:
//       (offset / bankSize) * 2 * bankSize + offset % bankSize
//   length of the record before compression (16 bits)
// both low byte first. The frame data (.SAD) holds the compressed records
// back to back (Compressor's code, whose literals start at literalCode),
// nothing else.
//
// A record is a colour section followed by a tile section; every 16-bit
// value is stored low byte first.
//   colour entry: byte count (16 bits, 2 x colours), first colour (8 bits),
//                 the new SNES colours; the section ends with endMarker.
//   tile entry:   word offset into the tile data (16 bits, byte offset / 2),
//                 byte count (16 bits), the new tile bytes; a breakMarker may
//                 stand in front of an entry; the section ends with
//                 endMarker.
// The tile data is tileRows rows of tileColumns tiles of tileBytes bytes.
// The record of the first frame holds all colours and all of the tile data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace StreamFormat {

constexpr std::uint32_t bankSize = 32768;
constexpr std::size_t tableEntryLength = 6;
constexpr std::size_t terminatorLength = 6;
constexpr std::uint8_t terminatorByte = 0xFF;

constexpr std::uint16_t endMarker = 0xFFFF;
constexpr std::uint16_t breakMarker = 0xFFFE;

constexpr int colourCount = 256;
constexpr int tileColumns = 32;
constexpr int tileRows = 25;
constexpr int tileBytes = 64;  // 8 rows x 8 planes
constexpr std::uint32_t tileDataLength = tileColumns * tileRows * tileBytes;  // 51200

// The first frame's record: one colour entry, one tile entry, the markers.
constexpr std::uint16_t firstRecordLength = 2 + 1 + 2 * colourCount + 2 + 2 + 2 + tileDataLength + 2;  // 51723

// Codes of the data file from here on copy bytes as they are; below it they
// repeat one.
constexpr std::uint8_t literalCode = 0x80;

// The bank position of a byte offset in the data file.
constexpr std::uint32_t bankPosition(std::uint32_t offset) {
    return offset / bankSize * 2 * bankSize + offset % bankSize;
}

}  // namespace StreamFormat
