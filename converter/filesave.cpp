#include "filesave.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "diagnostics.h"
#include "filename.h"
#include "streamformat.h"

namespace {

using StreamFormat::bankSize;

std::FILE* openForWriting(const std::string& fileName, std::FILE* console) {
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    // A stream that memory runs out for is out of memory, not a file that
    // cannot be created.
    if (!file && errno == ENOMEM) throw std::bad_alloc();
    if (!file) {
        const int error = errno;
        std::fprintf(console, "Error: opening file %s\n", fileName.c_str());
        Diagnostics::outputNotCreated(fileName, error);
    }
    return file;
}

}  // namespace

FileSaver::FileSaver(const std::string& name, std::FILE* console) : console(console), position(0) {
    const std::string prefix = Filename::prefixOf(name);
    tableFileName = prefix + ".SAF";
    dataFileName = prefix + ".SAD";
    // The data file takes megabytes in records of a few kilobytes: a large
    // buffer, rather than the system's few kilobytes, saves most of the
    // calls to the system. It is had before any file is created, so that
    // memory that runs out here leaves no file that nobody closes.
    dataBuffer.reset(new char[dataBufferSize]);
    // The table first, then the data file.
    tableFile = openForWriting(tableFileName, console);
    try {
        dataFile = openForWriting(dataFileName, console);
    } catch (const std::bad_alloc&) {
        dataFile = nullptr;
        opened = false;
        close();  // the table is finished as after any failure
        throw;
    }
    if (dataFile) std::setvbuf(dataFile, dataBuffer.get(), _IOFBF, dataBufferSize);
    opened = filesOpen();
}

FileSaver::~FileSaver() {
    if (!closed) close();
}

void FileSaver::saveData(const std::uint8_t* data, std::uint32_t length,
                         std::uint16_t unpackedLength) {
    // A record never starts in the upper half of a bank position's offset:
    // there the offset carries into the bank number.
    if ((position & 0xFFFF) >= bankSize) position += bankSize;
    if (tableFile) {
        const std::uint8_t entry[StreamFormat::tableEntryLength] = {
            static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(position >> 8),
            static_cast<std::uint8_t>(position >> 16), static_cast<std::uint8_t>(position >> 24),
            static_cast<std::uint8_t>(unpackedLength), static_cast<std::uint8_t>(unpackedLength >> 8)};
        std::fwrite(entry, 1, sizeof entry, tableFile);
    }
    if (dataFile) std::fwrite(data, 1, length, dataFile);
    position += StreamFormat::bankPosition(length);
}

bool FileSaver::close() {
    closed = true;
    if (tableFile) {
        std::uint8_t terminator[StreamFormat::terminatorLength];
        std::memset(terminator, StreamFormat::terminatorByte, sizeof terminator);
        std::fwrite(terminator, 1, sizeof terminator, tableFile);
    }
    const bool tableWritten = closeFile(tableFile, tableFileName);
    const bool dataWritten = closeFile(dataFile, dataFileName);
    return opened && tableWritten && dataWritten;
}

bool FileSaver::closeFile(std::FILE*& file, const std::string& fileName) const {
    if (!file) return true;
    // A short write leaves the stream's error flag set; a full disk may
    // only show when the last buffer is flushed by fclose.
    const bool failed = std::ferror(file) != 0;
    const bool closeFailed = std::fclose(file) != 0;
    file = nullptr;
    if (failed || closeFailed) {
        std::fprintf(console, "Error: writing file %s\n", fileName.c_str());
        return false;
    }
    return true;
}
