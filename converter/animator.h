// Animator: writes the frame records of an animation (streamformat.h has
// their layout). The record of the first frame holds the whole palette and
// tile data; every later record holds only the colour runs and tile-data
// runs that changed since the frame before.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streamformat.h"

class PcxFile;

class Animator {
public:
    static constexpr std::uint16_t firstScreenLength = StreamFormat::firstRecordLength;
    // The record buffer the caller hands in; every record fits.
    static constexpr std::size_t recordBufferLength = 64000;
    // Transfer cost at which a break marker is written, and what each entry
    // adds to the cost on top of its colours or tile bytes.
    static constexpr unsigned breakCost = 10240;
    static constexpr unsigned entryCost = 128;
    // Equal colours, or equal tile-data words, in a row that end a run.
    static constexpr unsigned gapLength = 32;
    // Words (16 bits) that one tile entry holds at most.
    static constexpr unsigned maxEntryWords = 1024;

    // Stores value at buffer[position], low byte first, and advances
    // position by 2.
    void writeWord(std::uint16_t value, std::uint16_t& position, std::uint8_t* buffer) const;

    // Writes the complete record of frame at the start of buffer; returns its
    // length, always firstScreenLength.
    std::uint16_t writeOutFirstScreenData(const PcxFile& frame, std::uint8_t* buffer) const;

    // Writes the record that turns previous into current at the start of
    // buffer; returns its length.
    std::uint16_t evaluateDifferences(const PcxFile& previous, const PcxFile& current,
                                      std::uint8_t* buffer) const;

    // For a colour index start whose colour differs between the frames:
    // the end (exclusive) of the run from start, which is the index behind
    // the last differing colour before 32 equal ones in a row or the end of
    // the palette.
    std::uint16_t findColourChangeEnd(std::uint16_t start, const PcxFile& previous,
                                      const PcxFile& current) const;

    // For an even tile-data offset start whose word differs between the
    // frames: the end (exclusive) of the tile entry from start, which is the
    // offset behind the last differing word before 32 equal words in a row,
    // the 1024th word taken into the entry, or the end of the tile data.
    std::uint16_t findAnimateEnd(std::uint16_t start, const PcxFile& previous,
                                 const PcxFile& current) const;
};
