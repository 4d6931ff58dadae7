// Preview: BASE.gif, an animated GIF that plays an animation as the console
// will show it. It is made from the two files the run wrote, decoded back
// record by record (StreamDecoder), not from the pictures, so it also
// proves them: one GIF frame of 256 x 200 pixels per animation frame, SNES
// colours widened from 5 to 8 bits per channel, each frame held 8/60 s
// (delays of 13, 13 and 14 hundredths in turn), looping for ever. giflib
// writes the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class FileSaver;
class StreamDecoder;
struct GifFileType;

class Preview {
public:
    static constexpr int width = 256;
    static constexpr int height = 200;

    Preview() = default;
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;
    // Removes a GIF that was written but not put in place.
    ~Preview();

    // Writes the GIF for the run of baseName (prefix.gif, Filename::prefixOf
    // gives the prefix) from the files it wrote, `files` (closed), whatever
    // names they have by now: only the bytes the run wrote are read, so
    // another run beside it, or a name that leads elsewhere, changes
    // nothing. withClosingRecord: the files end with the record from the
    // last frame back to frame 1, which is played but gets no GIF frame of
    // its own. Prints, through Diagnostics, one line for each record that
    // needs more than one blank period, and why the file could not be
    // written. The GIF is written whole into a new file beside prefix.gif,
    // on the disk and closed, and takes its name with putInPlace, after the
    // files it shows have taken theirs; after a failure nothing of it is
    // left. True when written.
    bool write(const std::string& baseName, bool withClosingRecord, const FileSaver& files);

    // The GIF written takes its name; false, said through Diagnostics and
    // with the GIF removed, when it cannot.
    bool putInPlace();

    // Removes the GIF written, which then never takes its name.
    void discard();

    // The same from prefix.SAF and prefix.SAD as they stand, put in place at
    // once.
    bool write(const std::string& baseName, bool withClosingRecord);

    // The 8-bit value of a 5-bit channel: v << 3 | v >> 2.
    static std::uint8_t widen(unsigned channel) {
        return static_cast<std::uint8_t>(channel << 3 | channel >> 2);
    }

    // The hundredths of a second that GIF frame `index` is shown.
    static int delayOf(std::size_t index) { return index % 3 == 2 ? 14 : 13; }

private:
    // Plays every record of decoder, adding a GIF frame after each record
    // but the closing one, then prints the notes of the records shown over
    // more than one blank period. "" or what went wrong.
    std::string playAll(StreamDecoder& decoder, const std::string& baseName, bool withClosingRecord);
    struct WipeNotes;
    std::string playRecords(StreamDecoder& decoder, const std::string& baseName, bool withClosingRecord,
                            WipeNotes& wipes);

    bool write(const std::string& baseName, bool withClosingRecord, StreamDecoder& decoder);

    // The screen description and the loop-for-ever extension.
    bool beginGif();

    // One GIF frame: the picture in decoder with its own 256-colour table.
    bool addFrame(const StreamDecoder& decoder, int delay);

    // The colour number of every pixel of the 256 x 200 picture that SNES
    // tile data shows, row by row.
    static void pixelsFromTiles(const std::uint8_t* tiles, std::uint8_t* pixels);

    // giflib's output function: appends to the file of the Preview in the
    // GIF's user data and notes why a write failed.
    static int writeBytes(GifFileType* gif, const std::uint8_t* bytes, int length);

    std::FILE* file = nullptr;
    GifFileType* gif = nullptr;
    std::string fileName;       // prefix.gif
    std::string temporaryName;  // the GIF written but not yet in place; "" when none
    int writeError = 0;  // the errno value of the first failed write
};
