// FileSaver: the two output files of a run, the frame table (".SAF") and
// the frame data (".SAD"), laid out as streamformat.h says.
//
// Both are written under names of their own beside their targets
// (TemporaryFiles) and take their real names only when the run has
// written them whole (putInPlace): the earlier frame table is removed
// first, then the frame data takes its name, then the frame table. A table
// therefore never stands beside data it was not made for, whenever the run
// stops; and a link of an output's name is replaced, never written through.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class FileSaver {
public:
    // Creates the files for prefix.SAF, then prefix.SAD, where prefix is
    // what the base name designates (Filename::prefixOf). A file that
    // cannot be created is reported with "Error: opening file <name>" (and
    // on standard error with the system's reason) and is left alone from
    // then on; the other one is still written. The "Error: " lines go to
    // console.
    explicit FileSaver(const std::string& name, std::FILE* console = stdout);
    FileSaver(const FileSaver&) = delete;
    FileSaver& operator=(const FileSaver&) = delete;

    // Finishes the files as close() does, if that has not been done, and
    // removes what was not put in place.
    ~FileSaver();

    // Appends the length compressed bytes at data to the data file and the
    // entry (bank position where they start, unpackedLength) to the table.
    void saveData(const std::uint8_t* data, std::uint32_t length, std::uint16_t unpackedLength);

    // Writes the table's terminator and closes both files. Reports "Error:
    // writing file <name>" for a file that did not take all its bytes. True
    // when both files were created and written whole. The files keep their
    // own names.
    bool close();

    // After a close() that gave true: puts both files in place, in the
    // order above. A name that cannot be taken (a folder of that name, say)
    // is reported as "Error: writing file <name>" and with the system's
    // reason, and then neither file is left. True when both are in place.
    bool putInPlace();

    // Removes both files of the run; with removeEarlier also the earlier
    // frame table and frame data, in that order, so that nothing is left
    // that could be taken for this run's result.
    void discard(bool removeEarlier);

    // True when both files could be created.
    bool filesOpen() const { return tableFile && dataFile; }

    // The names the files are written under, and the names they take.
    const std::string& getTableTemporaryName() const { return tableTemporaryName; }
    const std::string& getDataTemporaryName() const { return dataTemporaryName; }
    const std::string& getTableFileName() const { return tableFileName; }
    const std::string& getDataFileName() const { return dataFileName; }

    // The bytes written so far to each file.
    std::uint64_t getTableLength() const { return tableLength; }
    std::uint64_t getDataLength() const { return dataLength; }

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
    std::string dataTemporaryName;   // "" when it could not be created
    std::string tableTemporaryName;
    std::uint64_t dataLength = 0;
    std::uint64_t tableLength = 0;
    bool opened;             // both files were created
    bool closed = false;
};
