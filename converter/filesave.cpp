#include "filesave.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics.h"
#include "filename.h"
#include "outofmemory.h"
#include "streamformat.h"
#include "tempfiles.h"

namespace {

using StreamFormat::bankSize;

std::FILE* openForWriting(const std::string& fileName, std::string& temporaryName, std::FILE* console) {
    // A folder of the name could never be replaced: said at once, as for
    // a file that cannot be created.
    struct stat target;
    const bool folder = stat(fileName.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    std::FILE* file = folder ? nullptr : TemporaryFiles::createBeside(fileName, temporaryName);
    if (folder) errno = EISDIR;
    // A stream that memory runs out for is out of memory, not a file that
    // cannot be created.
    if (!file && errno == ENOMEM) OutOfMemory::raise();
    if (!file) {
        const int error = errno;
        temporaryName.clear();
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
    dataFile = nullptr;
    tableFile = openForWriting(tableFileName, tableTemporaryName, console);
    try {
        dataFile = openForWriting(dataFileName, dataTemporaryName, console);
    } catch (const std::bad_alloc&) {
        dataFile = nullptr;
        opened = false;
        close();
        discard(false);
        throw;
    }
    if (dataFile) std::setvbuf(dataFile, dataBuffer.get(), _IOFBF, dataBufferSize);
    opened = filesOpen();
}

FileSaver::~FileSaver() {
    if (!closed) close();
    discard(false);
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
        tableLength += std::fwrite(entry, 1, sizeof entry, tableFile);
    }
    if (dataFile) dataLength += std::fwrite(data, 1, length, dataFile);
    position += StreamFormat::bankPosition(length);
}

bool FileSaver::close() {
    if (closed) return false;
    closed = true;
    if (tableFile) {
        std::uint8_t terminator[StreamFormat::terminatorLength];
        std::memset(terminator, StreamFormat::terminatorByte, sizeof terminator);
        tableLength += std::fwrite(terminator, 1, sizeof terminator, tableFile);
    }
    const bool tableWritten = closeFile(tableFile, tableFileName);
    const bool dataWritten = closeFile(dataFile, dataFileName);
    return opened && tableWritten && dataWritten;
}

bool FileSaver::closeFile(std::FILE*& file, const std::string& fileName) const {
    if (!file) return true;
    // A short write leaves the stream's error flag set; a full disk may
    // only show when the last buffer is flushed. The files are not forced
    // to the disk (fsync) before they take their names: that would cost a
    // run of a few hundred frames a quarter of its time.
    const bool failed = std::ferror(file) != 0 || std::fflush(file) != 0;
    const bool closeFailed = std::fclose(file) != 0;
    file = nullptr;
    if (failed || closeFailed) {
        std::fprintf(console, "Error: writing file %s\n", fileName.c_str());
        return false;
    }
    return true;
}

bool FileSaver::putInPlace() {
    if (!closed || tableTemporaryName.empty() || dataTemporaryName.empty()) return false;
    // No earlier table may stand beside the new data, even for a moment.
    // One that cannot be removed (a folder) makes the rename below fail.
    unlink(tableFileName.c_str());
    const std::string* failedName = nullptr;
    if (!TemporaryFiles::putInPlace(dataTemporaryName, dataFileName)) failedName = &dataFileName;
    else if (!TemporaryFiles::putInPlace(tableTemporaryName, tableFileName)) failedName = &tableFileName;
    if (!failedName) {
        dataTemporaryName.clear();
        tableTemporaryName.clear();
        return true;
    }
    const int error = errno;
    std::fprintf(console, "Error: writing file %s\n", failedName->c_str());
    Diagnostics::outputNotCreated(*failedName, error);
    // The data may already have its name: with no table it is left alone
    // by any reader, but it is not this run's result either.
    discard(failedName == &tableFileName);
    return false;
}

void FileSaver::discard(bool removeEarlier) {
    if (!tableTemporaryName.empty()) TemporaryFiles::remove(tableTemporaryName);
    if (!dataTemporaryName.empty()) TemporaryFiles::remove(dataTemporaryName);
    tableTemporaryName.clear();
    dataTemporaryName.clear();
    if (removeEarlier) {
        unlink(tableFileName.c_str());
        unlink(dataFileName.c_str());
    }
}
