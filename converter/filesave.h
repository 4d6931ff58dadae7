// FileSaver: the two output files of a run, the frame table (".SAF") and
// the frame data (".SAD"), laid out as streamformat.h says.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class FileSaver {
public:
    // Creates prefix.SAF, then prefix.SAD, where prefix is what the base
    // name designates (Filename::prefixOf). A file that cannot be opened is
    // reported with "Error: opening file <name>" (and on standard error with
    // the system's reason) and is left alone from then on; the other one is
    // still written. The "Error: " lines go to console.
    explicit FileSaver(const std::string& name, std::FILE* console = stdout);
    FileSaver(const FileSaver&) = delete;
    FileSaver& operator=(const FileSaver&) = delete;

    // Finishes the files as close() does, if that has not been done.
    ~FileSaver();

    // Appends the length compressed bytes at data to the data file and the
    // entry (bank position where they start, unpackedLength) to the table.
    void saveData(const std::uint8_t* data, std::uint32_t length, std::uint16_t unpackedLength);

    // Writes the table's terminator and closes both files. Reports
    // "Error: writing file <name>" for a file that did not take all its
    // bytes. True when both files were opened and written whole.
    bool close();

    // True when both files could be opened.
    bool filesOpen() const { return tableFile && dataFile; }

private:
    // Closes file, reporting a failed write under fileName; true when every
    // byte written to it arrived.
    bool closeFile(std::FILE*& file, const std::string& fileName) const;

    static constexpr std::size_t dataBufferSize = 1 << 16;

    std::FILE* console;
    std::FILE* dataFile;
    std::unique_ptr<char[]> dataBuffer;  // the data file's stream buffer while it is open
    std::FILE* tableFile;
    std::uint32_t position;  // bank position of the next record
    std::string dataFileName;
    std::string tableFileName;
    bool opened;             // both files were opened
    bool closed = false;
};
