// PcxFile: one animation frame, read from a 256-colour PCX picture of
// 320 x 200 pixels and converted to SNES form (256 colours of 15 bits and
// 800 tiles of 8 x 8 pixels at 8 bits per pixel).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class PcxFile {
public:
    static constexpr int pictureWidth = 320;
    static constexpr int pictureHeight = 200;
    static constexpr int pixelCount = pictureWidth * pictureHeight;  // 64000
    static constexpr int colourCount = 256;
    static constexpr int tileColumns = 32;      // the middle 256 columns of the picture
    static constexpr int tileRows = 25;
    static constexpr int firstTileColumnPixel = 32;  // picture column of tile column 0
    static constexpr int tileBytes = 64;        // 8 rows x 8 planes
    static constexpr int snesDataLength = tileColumns * tileRows * tileBytes;  // 51200

    // Why a file was not taken as a frame, as the reader found it. The
    // reader prints nothing; whoever reaches the frame turns this into a
    // message (the converter's Diagnostics).
    enum Reason : std::uint8_t {
        none,         // read and converted
        noFile,       // no file of that name
        cannotOpen,   // the system would not open it: systemError
        cannotRead,   // opened, but reading failed: systemError
        folder,       // the name is a folder
        notPcx,       // the first byte is not the PCX maker's 0x0A: leadingBytes
        colourDepth,  // not 8 bits in 1 plane: bitsPerPixel, planes
        pictureSize,  // not 320 x 200 (or not 320 bytes per line): width, height, bytesPerLine
        endsEarly,    // the file ends inside the section `where`, after bytesFound
        noPalette,    // no 0x0C marker behind the pixels: byteBehindPixels
        brokenLink,   // a symbolic link to a file that does not exist
        notRegular    // a FIFO, a device or a socket: kind
    };
    enum Kind : std::uint8_t { fifo, device, socket };
    enum Section : std::uint8_t { header, pixelData, palette };
    struct Refusal {
        Reason reason = none;
        int systemError = 0;             // the errno value of a failed open or read
        std::uint8_t leadingBytes[4] = {0, 0, 0, 0};  // the file's first bytes
        std::uint8_t leadingLength = 0;  // how many of them the file has
        std::uint8_t bitsPerPixel = 0;   // per plane, as the header says
        std::uint8_t planes = 0;
        int width = 0;                   // of the picture window in the header
        int height = 0;
        unsigned bytesPerLine = 0;
        Section where = header;
        std::uint32_t bytesFound = 0;    // header bytes, pixels, or palette bytes found
        int byteBehindPixels = -1;       // the byte in place of the marker; -1: none
        Kind kind = fifo;                // what a file that is not regular is
    };

    // The memory that reading a frame needs on the way (the file's bytes as
    // read, the decoded pixels) and the tile data a converted frame takes,
    // for a reader of many frames to keep from one to the next instead of
    // taking it anew and giving it back each time. Empty at first; a frame
    // read fills what it finds empty. For one reader at a time.
    struct Workspace {
        std::unique_ptr<char[]> fileBuffer;
        std::unique_ptr<std::uint8_t[]> pixels;
        std::unique_ptr<std::uint8_t[]> tiles;  // taken by the next frame converted
        // The frames go to another thread (TileConversion::convert).
        bool framesForAnotherThread = false;
    };

    // Reads and converts the picture in the file fileName. On return readOk
    // is 1 when the picture was read and converted, else 0; the object exists
    // in either case, but only a converted frame may be used. getRefusal()
    // tells why a file was not read. Only a regular file is read: a FIFO or
    // a device is refused without waiting on it. Throws std::bad_alloc, with
    // the file closed, when memory runs out.
    PcxFile(const std::string& fileName, std::uint8_t& readOk);
    // The same, with the memory of workspace: a converted frame takes its
    // tile buffer (or a new one when it has none), and its file buffer and
    // pixel buffer are used and kept there.
    PcxFile(const std::string& fileName, std::uint8_t& readOk, Workspace& workspace);
    PcxFile(const PcxFile&) = delete;
    PcxFile& operator=(const PcxFile&) = delete;

    // The 256 SNES colours, index = PCX colour number.
    const std::uint16_t* getSnesPalette() const { return snesPalette; }
    // The 51200 bytes of SNES tile data: 25 tile rows of 32 tiles, each tile
    // 4 plane pairs of 8 pixel rows, even plane byte first.
    const std::uint8_t* getSnesData() const { return snesData.get(); }
    // Why the file was not read; reason none for a converted frame.
    const Refusal& getRefusal() const { return refusal; }

    // Which file was read: its device and inode numbers, the same for every
    // name of it (links, other spellings of the path). Both 0 when no file
    // was opened.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
    };
    const Identity& getIdentity() const { return identity; }

    // Whether other holds the same picture: the same colours and tiles.
    bool samePicture(const PcxFile& other) const;

    // Gives up the tile data (null when not converted), for the next frame
    // of a workspace to take; the frame is not to be used afterwards.
    std::unique_ptr<std::uint8_t[]> releaseTiles() { return std::move(snesData); }

    // The plane byte of one pixel row of one tile: bit 7 is the leftmost
    // pixel, and a bit is set when that pixel's colour number has bit
    // `plane` set. Reads the decoded pixels, so it is only meaningful while
    // the picture is being converted.
    std::uint8_t getBitPlane(std::uint16_t tileColumn, std::uint16_t tileRow,
                             std::uint16_t pixelRow, std::uint16_t plane) const;

private:
    // Reads the 128-byte header from file and checks that it describes one
    // plane of 8 bits per pixel with 320 bytes per line. Leaves the stream
    // behind the header and what the header says in refusal.
    bool readHeader(std::FILE* file);

    // Reads the run-length coded pixels behind the header, the 0x0C marker
    // directly behind the 64000th pixel and the 768-byte palette behind it;
    // fills pixels, red, green, blue and snesPalette. False when the data
    // ends early or the marker is missing, with that in refusal.
    bool decode(std::FILE* file, Workspace& workspace);

    // Opens fileName for reading when it is a regular file, deciding that
    // without waiting on anything (a FIFO that nobody writes, a device).
    // Null, with the reason in refusal, when it cannot be opened or is no
    // regular file.
    std::FILE* openFrameFile(const std::string& fileName);

    // After a failed open (error: its errno value): no file, a folder, or
    // the system's reason.
    void explainOpenFailure(const std::string& fileName, int error);

    // After a failed read: the first thing in the header that explains it
    // (not a PCX file, the colour depth, the size), else what the read found.
    void explainRefusal(std::FILE* file, const std::string& fileName);

    // snesPalette from red, green and blue: 5 bits each, red lowest.
    void evaluateSnesPalette();

    // Fills snesData, taken from workspace or made, from pixels.
    void convertToSnesData(Workspace& workspace);

    // Reads and converts the file, with its buffers lent by workspace.
    void read(const std::string& fileName, std::uint8_t& readOk, Workspace& workspace);

    std::uint16_t snesPalette[colourCount];
    std::unique_ptr<std::uint8_t[]> snesData;  // null until converted
    std::unique_ptr<std::uint8_t[]> pixels;    // only while being converted (then the workspace's)
    std::uint8_t red[colourCount];
    std::uint8_t green[colourCount];
    std::uint8_t blue[colourCount];
    Refusal refusal;
    Identity identity;

    friend class PcxFileProbe;  // the unit tests build frames in memory
};
