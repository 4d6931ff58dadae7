// StreamDecoder: plays an animation back from the two files a run wrote,
// the frame table (.SAF) and the frame data (.SAD), record by record as the
// console's player does: each record is decompressed (its even bytes, then
// its odd bytes) and applied to 256 SNES colours and 51200 bytes of tile
// data. It trusts nothing it reads: every record must start where the
// table says, end where the next begins, and keep to the record format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "streamformat.h"

class StreamDecoder {
public:
    // Opens prefix.SAF and prefix.SAD and reads the whole frame table; on
    // failure isOpen() is false and getError() says why.
    explicit StreamDecoder(const std::string& prefix);

    // Where the two files are read from and how much of them: the messages
    // name a file by `name`, but it is read from `path`, and no byte behind
    // the first `length` is read (the bytes a run wrote: a file that is
    // longer is told as such, not read on).
    struct Source {
        std::string path;
        std::string name;
        std::uint64_t length;
    };
    StreamDecoder(const Source& table, const Source& data);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    bool isOpen() const { return dataFile != nullptr && error.empty(); }
    std::size_t getRecordCount() const { return table.size(); }

    // Decodes the next record from the data file and applies it to the
    // palette and tile data. False when the files do not hold a sound
    // record there (getError() says what is wrong) or all were played.
    bool playNextRecord();

    // After the last record: true when the data file ends right behind it.
    bool dataEndsBehindLastRecord();

    // The picture after the records played so far, in SNES form: colours of
    // 15 bits (red lowest) and tiles as PcxFile makes them.
    const std::uint16_t* getSnesPalette() const { return palette; }
    const std::uint8_t* getSnesData() const { return tiles.get(); }

    // Of the last record played: its break markers, and the bytes of colours
    // and tiles it sends.
    unsigned getBreakMarkers() const { return breakMarkers; }
    std::uint32_t getTransferBytes() const { return transferBytes; }

    // What is wrong, naming the file and the record; "" while all is well.
    const std::string& getError() const { return error; }

private:
    struct TableEntry {
        std::uint32_t offset;   // in the data file
        std::uint16_t length;   // of the record unpacked
    };

    // Reads the frame table file whole into table.
    bool readTable(const std::string& path, std::uint64_t length);

    // Opens the data file.
    void openData(const std::string& path);

    // The next byte of the data file; false at its end.
    bool nextDataByte(std::uint8_t& byte);

    // Decompresses the record of length bytes that starts at the data
    // file's current position into record.
    bool decompress(std::uint16_t length);

    // Applies the record now in record (length bytes) to palette and tiles.
    bool apply(std::uint16_t length);

    // Sets error to "NAME: record N: what" and returns false.
    bool fail(const std::string& fileName, const char* what);

    std::vector<TableEntry> table;
    std::size_t nextRecord = 0;
    std::FILE* dataFile = nullptr;
    std::string tableFileName;
    std::string dataFileName;
    std::uint32_t dataOffset = 0;   // bytes of the data file read so far
    std::uint64_t dataLimit = UINT64_MAX;  // bytes of it that may be read
    int readError = 0;              // the errno value of a failed read
    std::uint8_t block[65536];
    std::size_t blockPosition = 0;
    std::size_t blockLength = 0;
    std::unique_ptr<std::uint8_t[]> record;
    std::uint16_t palette[StreamFormat::colourCount] = {};
    std::unique_ptr<std::uint8_t[]> tiles;
    unsigned breakMarkers = 0;
    std::uint32_t transferBytes = 0;
    std::string error;
};
