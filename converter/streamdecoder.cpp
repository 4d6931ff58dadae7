/*
 * Decodes an animation's table file and data file back into palette and tile data, checking their
 * form on the way. Construction reads the table whole and then opens the data file, of which
 * playNextRecord later takes one record per call. Each record is first unpacked into the buffer
 * record and then applied as changes to palette and tiles, which carry over from one record to the
 * next, so records play in table order only. After the last one, dataEndsBehindLastRecord checks
 * that nothing follows. What goes wrong with a file is kept as text in error.
 */
#include "streamdecoder.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "outofmemory.h"

namespace {

using StreamFormat::bankSize;
using StreamFormat::breakMarker;
using StreamFormat::colourCount;
using StreamFormat::endMarker;
using StreamFormat::literalCode;
using StreamFormat::tileDataLength;
const unsigned maxColourBytes = 2 * colourCount;

// What can be wrong with the files, as the messages say it.
const char* const cannotOpen = "cannot be opened";
const char* const noTerminator = "has no terminator of six bytes FF at its end";
const char* const badPosition = "a position with an in-bank offset of 32768 or more";
const char* const misplaced = "does not start where the data file has come to";
const char* const endsEarly = "the data file ends inside the record";
const char* const codeTooLong = "a code reaches past its byte stream";
const char* const recordTooShort = "ends before its end markers";
const char* const badColourEntry = "a colour entry outside the palette";
const char* const badTileEntry = "a tile entry outside the tile data";
const char* const loneBreak = "a break marker that no tile entry follows";
const char* const bytesLeft = "holds bytes behind the end markers";
const char* const dataLeft = "holds bytes behind the last record";

}  // namespace

// The record buffer holds 65536 bytes because a table entry gives the unpacked length in 16 bits,
// at most 65535. The tiles start as zeros, on which the first record builds.
StreamDecoder::StreamDecoder(const std::string& prefix)
    : tableFileName(prefix + ".SAF"), dataFileName(prefix + ".SAD"),
      record(new std::uint8_t[65536]), tiles(new std::uint8_t[tileDataLength]()) {
    if (readTable(tableFileName, UINT64_MAX)) openData(dataFileName);
}

// Messages use the name of a source while its bytes come from path, so a file still under a
// temporary name is reported under its final one.
StreamDecoder::StreamDecoder(const Source& table, const Source& data)
    : tableFileName(table.name), dataFileName(data.name), dataLimit(data.length),
      record(new std::uint8_t[65536]), tiles(new std::uint8_t[tileDataLength]()) {
    if (readTable(table.path, table.length)) openData(data.path);
}

void StreamDecoder::openData(const std::string& path) {
    dataFile = std::fopen(path.c_str(), "rb");
    // Lack of memory says nothing about the file, so it goes to OutOfMemory and not into error.
    if (!dataFile && errno == ENOMEM) OutOfMemory::raise();
    if (!dataFile) error = dataFileName + ": " + cannotOpen;
}

StreamDecoder::~StreamDecoder() {
    if (dataFile) std::fclose(dataFile);
}

bool StreamDecoder::readTable(const std::string& path, std::uint64_t length) {
    const std::string& fileName = tableFileName;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file && errno == ENOMEM) OutOfMemory::raise();
    if (!file) {
        error = fileName + ": " + cannotOpen;
        return false;
    }
    static_assert(StreamFormat::terminatorLength == StreamFormat::tableEntryLength,
                  "the terminator is read in the place of an entry");
    std::uint8_t entry[StreamFormat::tableEntryLength];
    bool terminated = false;
    std::uint64_t tableRead = 0;
    while (!terminated && tableRead < length && std::fread(entry, 1, sizeof entry, file) == sizeof entry) {
        tableRead += sizeof entry;
        terminated = true;
        for (std::uint8_t b : entry) terminated = terminated && b == StreamFormat::terminatorByte;
        // This must come before the offset check: the terminator's low word is FFFF, which would
        // be refused as a bad position.
        if (terminated) break;
        // The fourth byte is widened before its shift, since a value of 80 or more shifted by 24
        // would not fit a signed int.
        const std::uint32_t position = static_cast<std::uint32_t>(entry[0] | entry[1] << 8 | entry[2] << 16) |
                                       static_cast<std::uint32_t>(entry[3]) << 24;
        if ((position & 0xFFFF) >= bankSize) {
            error = fileName + ": entry " + std::to_string(table.size()) + ": " + badPosition;
            std::fclose(file);
            return false;
        }
        // Turns bank and in-bank offset into a file offset without gaps: bytes 10 00 02 00 give
        // bank 2, offset 16, hence 2 * 32768 + 16 = 65552.
        table.push_back({(position >> 16) * bankSize + (position & 0xFFFF),
                         static_cast<std::uint16_t>(entry[4] | entry[5] << 8)});
    }
    // The terminator must be the file's last six bytes.
    if (std::ferror(file))
        error = fileName + ": cannot be read: " + std::strerror(errno);  // a folder, say
    else if (!terminated || std::fgetc(file) != EOF)
        error = fileName + ": " + noTerminator;
    std::fclose(file);
    return error.empty();
}

// A read failure reaches the callers looking like an early end, so readError takes precedence over
// what. Returns false so that callers can return its result directly.
bool StreamDecoder::fail(const std::string& fileName, const char* what) {
    if (readError != 0)
        error = fileName + ": cannot be read: " + std::strerror(readError);
    else
        error = fileName + ": record " + std::to_string(nextRecord) + ": " + what;
    return false;
}

bool StreamDecoder::nextDataByte(std::uint8_t& byte) {
    if (blockPosition == blockLength) {
        // The block is used up here, so dataOffset equals the bytes fetched so far. At the limit
        // left is 0, fread gives nothing, and the limit acts like the end of the file.
        const std::uint64_t left = dataLimit - dataOffset;
        blockLength = std::fread(block, 1, left < sizeof block ? static_cast<std::size_t>(left) : sizeof block, dataFile);
        blockPosition = 0;
        if (blockLength == 0) {
            if (std::ferror(dataFile)) readError = errno;  // a folder, or a failing disk
            return false;
        }
    }
    byte = block[blockPosition++];
    ++dataOffset;
    return true;
}

bool StreamDecoder::playNextRecord() {
    if (!isOpen() || nextRecord == table.size()) return false;
    const TableEntry entry = table[nextRecord];
    // Records must lie in the data file without gaps, in table order.
    if (entry.offset != dataOffset) return fail(dataFileName, misplaced);
    if (!decompress(entry.length) || !apply(entry.length)) return false;
    // Counted only after success, so a message from fail names the record being played, counting
    // from 0.
    ++nextRecord;
    return true;
}

bool StreamDecoder::dataEndsBehindLastRecord() {
    std::uint8_t byte;
    if (!isOpen() || nextRecord != table.size()) return false;
    if (nextDataByte(byte)) {
        error = dataFileName + ": " + dataLeft;
        return false;
    }
    return true;
}

// Unpacks two byte streams, each coded by itself, into alternate bytes of record: for length 5,
// three bytes go to 0, 2 and 4, then two to 1 and 3.
bool StreamDecoder::decompress(std::uint16_t length) {
    // The even stream gives (length + 1) / 2 bytes, the odd one length / 2.
    for (unsigned stream = 0; stream < 2; ++stream) {
        const unsigned count = stream == 0 ? (length + 1u) / 2 : length / 2u;
        std::uint8_t* out = record.get() + stream;
        for (unsigned done = 0; done < count;) {
            std::uint8_t code, value;
            if (!nextDataByte(code)) return fail(dataFileName, endsEarly);
            // A code below literalCode repeats one value code + 1 times; from literalCode on it
            // announces single bytes, so literalCode + 2 is followed by three.
            const unsigned covered = code < literalCode ? code + 1u : code - literalCode + 1u;
            // No code may run from one stream into the other; this also keeps the writes within
            // length.
            if (covered > count - done) return fail(dataFileName, codeTooLong);
            if (code < literalCode && !nextDataByte(value)) return fail(dataFileName, endsEarly);
            for (unsigned k = 0; k < covered; ++k, ++done, out += 2) {
                if (code >= literalCode && !nextDataByte(value)) return fail(dataFileName, endsEarly);
                *out = value;
            }
        }
    }
    return true;
}

// Reads the unpacked record as two lists, colours and then tiles, each closed by endMarker.
// Entries take effect as they are read, so the picture is whole only when this returns true.
bool StreamDecoder::apply(std::uint16_t length) {
    const std::uint8_t* const r = record.get();
    unsigned position = 0;
    auto word = [&](std::uint16_t& value) {
        // Each step checks its size before moving on, so position never passes length and the
        // unsigned difference cannot wrap.
        if (length - position < 2) return false;
        value = static_cast<std::uint16_t>(r[position] | r[position + 1] << 8);
        position += 2;
        return true;
    };
    breakMarkers = 0;
    transferBytes = 0;

    // Colour entries: byte count, first colour, the colours; then the end.
    std::uint16_t value;
    for (;;) {
        if (!word(value)) return fail(dataFileName, recordTooShort);
        if (value == endMarker) break;
        // The 1u stands for the first-colour byte between the count and the colours.
        if (value == 0 || value % 2 || value > maxColourBytes || length - position < 1u + value)
            return fail(dataFileName, badColourEntry);
        const unsigned first = r[position++];
        // With 256 colours and first = 250, a count of 12 bytes fills colours 250 to 255, while 14
        // is refused.
        if (value / 2u > colourCount - first) return fail(dataFileName, badColourEntry);
        for (unsigned c = 0; c < value / 2u; ++c, position += 2)
            palette[first + c] = static_cast<std::uint16_t>(r[position] | r[position + 1] << 8);
        transferBytes += value;
    }

    // Tile entries, each perhaps behind a break marker: word offset, byte
    // count, the bytes; then the end.
    for (;;) {
        if (!word(value)) return fail(dataFileName, recordTooShort);
        if (value == endMarker) break;
        // Both markers stand where a word offset would, so neither value can serve as an offset.
        if (value == breakMarker) {
            ++breakMarkers;
            if (!word(value)) return fail(dataFileName, recordTooShort);
            if (value == endMarker || value == breakMarker) return fail(dataFileName, loneBreak);
        }
        // Offsets count words: 4096 means byte 8192, the start of tile 128 at 64 bytes a tile.
        const std::uint32_t offset = 2u * value;
        std::uint16_t count;
        if (!word(count)) return fail(dataFileName, recordTooShort);
        // The offset is tested before the subtraction, which would otherwise wrap for an offset
        // beyond the tile data.
        if (count == 0 || count % 2 || offset >= tileDataLength || count > tileDataLength - offset ||
            count > length - position)
            return fail(dataFileName, badTileEntry);
        std::memcpy(tiles.get() + offset, r + position, count);
        position += count;
        transferBytes += count;
    }
    if (position != length) return fail(dataFileName, bytesLeft);
    return true;
}
