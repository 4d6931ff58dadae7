// Conversion: the frame loop of a run, from the frame files to the two
// output files. Frame 1 becomes the complete record, every later frame up to
// the first one that cannot be read the record of its changes from the frame
// before, and a closing record leads from the last frame back to frame 1,
// read from its file again, so that the animation can loop. Each record is
// compressed and saved (FileSaver) and gets its line on the console,
// "NAME : (RECORD LENGTH) COMPRESSED LENGTH", under the name of the frame it
// leads to (frame 1's for the closing record); the animation and compressed
// totals follow. Why a frame was not taken, and the frame files that are not
// read (a frame 0000, frames behind a gap in the numbers), go to standard
// error (Diagnostics).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class Conversion {
public:
    // What a run is doing, for the message when memory runs out. A fixed
    // buffer: that message must not need memory itself.
    class Activity {
    public:
        // what: a printf pattern with at most one %u, which frameNumber fills.
        void set(const char* what, unsigned frameNumber = 0) {
            std::snprintf(description, sizeof description, what, frameNumber);
        }
        const char* text() const { return description; }

    private:
        char description[512] = "starting";
    };

    // How a run went, for the exit status and the preview.
    struct Result {
        bool firstFrameRead = false;       // frame 1 was converted
        bool endedAtMissingFrame = false;  // at a frame number with no file, not at a refused file
        bool closingRecordSaved = false;   // frame 1 was read again and the closing record saved
        bool filesWritten = false;         // both output files opened and written whole
        std::uint32_t framesConverted = 0; // frames of the sequence, frame 1 included
        std::uint32_t recordsSaved = 0;    // the record lines printed
        std::uint32_t animationTotal = 0;  // the two totals printed
        std::uint32_t compressedTotal = 0;
    };

    // Converts the animation that baseName designates (Filename) into
    // prefix.SAF and prefix.SAD, reading framesAhead frames ahead of the one
    // it compresses (FrameReader; 0: each in turn). The record lines, the
    // totals and FileSaver's lines go to console; activity is kept up to
    // date. The files are closed before it returns. Throws std::bad_alloc
    // when memory runs out, after everything it made has been closed as
    // after any other failure (the records written so far stay).
    static Result run(const std::string& baseName, unsigned framesAhead, std::FILE* console,
                      Activity& activity);
};
