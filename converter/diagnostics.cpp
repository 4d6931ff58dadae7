#include "diagnostics.h"

#include <cstdio>
#include <cstring>

#include "filename.h"

namespace {

const char* const prefix = "animconv: ";

// The start of the picture files most often taken for PCX by mistake, to
// name what the file is instead.
struct Signature {
    // Only this many of the bytes are compared; the zeros that fill up a shorter signature never
    // count.
    std::uint8_t length;
    std::uint8_t bytes[4];
    const char* kind;
};
const Signature signatures[] = {
    {4, {0x89, 'P', 'N', 'G'}, "a PNG picture"},
    {4, {'G', 'I', 'F', '8'}, "a GIF picture"},
    {3, {0xFF, 0xD8, 0xFF, 0}, "a JPEG picture"},
    {2, {'B', 'M', 0, 0}, "a BMP picture"},
};

// Every argument is a long, so patterns may use only long conversions such as %ld, and callers
// cast narrower or unsigned values. Arguments the pattern does not use are ignored. Text beyond
// 159 characters is cut, so names of any length are joined on outside.
std::string format(const char* pattern, long a = 0, long b = 0, long c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

std::string plural(long n, const char* word) {
    return format("%ld ", n) + word + (n == 1 ? "" : "s");
}

// The length is tested before the bytes, so a file too short for a signature cannot match it.
std::string notPcxText(const PcxFile::Refusal& r) {
    for (const Signature& s : signatures)
        if (r.leadingLength >= s.length && std::memcmp(r.leadingBytes, s.bytes, s.length) == 0)
            return std::string("not a PCX file (it starts like ") + s.kind + ")";
    return "not a PCX file";
}

// The depth is the product over all planes: 1 bit in 4 planes gives "4 bits per pixel in 4 planes
// (16 colours)". The range test also keeps the shift within a long.
std::string colourDepthText(const PcxFile::Refusal& r) {
    const long bits = static_cast<long>(r.bitsPerPixel) * r.planes;
    std::string text = plural(bits, "bit") + " per pixel in " + plural(r.planes, "plane");
    if (bits >= 1 && bits < 8) text += format(" (%ld colours)", 1L << bits);
    return text + ", needs 8 bits in 1 plane (256 colours)";
}

// With the right width and height, the row length is what remains to report.
std::string pictureSizeText(const PcxFile::Refusal& r) {
    if (r.width == PcxFile::pictureWidth && r.height == PcxFile::pictureHeight)
        return format("%ld bytes per pixel row, needs 320", static_cast<long>(r.bytesPerLine));
    return format("%ld x %ld pixels, needs 320 x 200", r.width, r.height);
}

// What bytesFound counts depends on where: it starts afresh with the pixels and again with the
// palette.
std::string endsEarlyText(const PcxFile::Refusal& r) {
    switch (r.where) {
    case PcxFile::header:
        if (r.bytesFound == 0) return "ends early: the file is empty";
        return format("ends early, inside the 128-byte header (%ld bytes)", static_cast<long>(r.bytesFound));
    case PcxFile::pixelData:
        return format("ends early, after %ld of the 64000 pixels", static_cast<long>(r.bytesFound));
    case PcxFile::palette:
        return format("ends early, inside the 256-colour palette (%ld of its 768 bytes)",
                      static_cast<long>(r.bytesFound));
    }
    return "ends early";
}

// A negative value means there was no byte to read, which keeps it apart from a real byte 0x00.
std::string noPaletteText(const PcxFile::Refusal& r) {
    if (r.byteBehindPixels < 0) return "no 256-colour palette at the end (the file ends behind the pixels)";
    return format("no 256-colour palette at the end (the byte behind the 64000th pixel is 0x%02lX, not the "
                  "marker 0x0C)",
                  r.byteBehindPixels);
}

}  // namespace

std::string Diagnostics::describe(const PcxFile::Refusal& r) {
    switch (r.reason) {
    case PcxFile::none: return "was read";
    case PcxFile::noFile: return "no such file";
    case PcxFile::cannotOpen: return std::string("cannot be opened: ") + std::strerror(r.systemError);
    case PcxFile::cannotRead: return std::string("cannot be read: ") + std::strerror(r.systemError);
    case PcxFile::folder: return "a folder, not a picture file";
    case PcxFile::notPcx: return notPcxText(r);
    case PcxFile::colourDepth: return colourDepthText(r);
    case PcxFile::pictureSize: return pictureSizeText(r);
    case PcxFile::endsEarly: return endsEarlyText(r);
    case PcxFile::noPalette: return noPaletteText(r);
    case PcxFile::brokenLink: return "a link to a file that does not exist";
    case PcxFile::notRegular:
        switch (r.kind) {
        case PcxFile::fifo: return "a FIFO, not a picture file";
        case PcxFile::socket: return "a socket, not a picture file";
        case PcxFile::device: return "a device, not a picture file";
        }
        break;
    }
    return "refused";
}

// The line is written as plain text, so a percent sign in a file name stays as it is.
void Diagnostics::print(const std::string& line) {
    std::fputs(prefix, stderr);
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
}

void Diagnostics::firstFrameRefused(const std::string& fileName, const std::string& baseName,
                                    const PcxFile::Refusal& refusal) {
    // Stops the build if the prefix limit changes while the wording below still says four.
    static_assert(Filename::maxPrefixLength == 4, "the message says four");
    // For the base name "walking" the message ends with "walking" reads walk0001.pcx, which shows
    // the cut.
    print(fileName + ": " + describe(refusal) +
          " (frames are named BASE0001.pcx, BASE0002.pcx, ... with at most four characters of BASE: \"" +
          baseName + "\" reads " + fileName + ")");
}

void Diagnostics::frameRefused(const std::string& fileName, const PcxFile::Refusal& refusal,
                               const std::string& lastFrameName) {
    print(fileName + ": " + describe(refusal) + "; the animation ends at " + lastFrameName);
}

void Diagnostics::firstFrameChanged(const std::string& fileName, const PcxFile::Refusal* refusal) {
    print(fileName + ": changed during the run (" +
          (refusal ? describe(*refusal) + " when read again" : std::string("another picture when read again")) +
          "); the files are not written");
}

void Diagnostics::outputIsFrame(const std::string& outputName, const std::string& frameName) {
    print(outputName + ": output file is the frame file " + frameName +
          " (the same file through a link or another name); nothing is written");
}

void Diagnostics::framesLeftOut(const std::string& fileName, const std::string& lastFrameName,
                                std::uint64_t later) {
    const std::string files = later == 1 ? "1 frame file with a higher number is"
                                         : std::to_string(later) + " frame files with higher numbers are";
    print(fileName + ": no such file, so the animation ends at " + lastFrameName + "; " + files + " left out");
}

void Diagnostics::frameZeroNotRead(const std::string& fileName) {
    print(fileName + ": frames are numbered from 0001; this file is not read");
}

void Diagnostics::ignoredWord(const std::string& word) {
    print("\"" + word + "\" is not an option (preview, --help, --version) and was ignored");
}

void Diagnostics::noBaseName() { print("no base name was given; nothing done"); }

// The wording is plural throughout, so it suits periods above 1.
void Diagnostics::blankPeriods(const std::string& frameName, unsigned periods, std::uint32_t transferBytes) {
    print(frameName + ": " + std::to_string(periods) + " blank periods, " + std::to_string(transferBytes) +
          " bytes of transfers: shown as a wipe over " + std::to_string(periods) + " video frames");
}

void Diagnostics::wipeSummary(std::size_t wipes, std::size_t frames, unsigned fewest, unsigned most,
                              const std::string& longestFrameName, std::uint32_t longestTransferBytes) {
    const std::string over =
        fewest == most ? std::to_string(most) : std::to_string(fewest) + " to " + std::to_string(most);
    print(std::to_string(wipes) + " of " + std::to_string(frames) + " frames are shown as wipes over " + over +
          " video frames (the longest: " + longestFrameName + ", " + std::to_string(most) + " blank periods, " +
          std::to_string(longestTransferBytes) + " bytes of transfers)");
}

void Diagnostics::outputNotCreated(const std::string& fileName, int error) {
    print(fileName + ": cannot be created: " + std::strerror(error));
}

void Diagnostics::previewNotWritten(const std::string& fileName, const std::string& why) {
    print(fileName + ": not written: " + why);
}
