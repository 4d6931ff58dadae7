// Conversion: the frame loop of a run, from the frame files to the two
// output files. Frame 1 becomes the complete record, every later frame up to
// the first one that cannot be read the record of its changes from the frame
// before, and a closing record leads from the last frame back to frame 1,
// as it was first read, so that the animation can loop. Each record is
// compressed and saved (FileSaver) and gets its line on the console,
// "NAME : (RECORD LENGTH) COMPRESSED LENGTH", under the name of the frame it
// leads to (frame 1's for the closing record); the animation and compressed
// totals follow. Why a frame was not taken, and the frame files that are not
// read (a frame 0000, frames behind a gap in the numbers), go to standard
// error (Diagnostics).
//
// No output replaces a frame: before the files are created, and again
// before they take their names, each output is checked against the frames
// (the same file through a link or another name); a clash stops the run
// with nothing written. Frame 1 is read once more at the end: a file that
// changed meanwhile stops the run too, so that no result made from two
// versions of it takes the files' names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pcxfile.h"

class FileSaver;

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
        bool outputClash = false;          // an output is a frame file: nothing was written
        bool firstFrameRead = false;       // frame 1 was converted
        bool endedAtMissingFrame = false;  // at a frame number with no file, not at a refused file
        bool closingRecordSaved = false;   // the record back to frame 1 was saved
        bool firstFrameChanged = false;    // frame 1 read at the end was refused or differed
        bool filesWritten = false;         // both output files created and written whole
        bool filesInPlace = false;         // and both took their names (finish)
        std::uint32_t framesConverted = 0; // frames of the sequence, frame 1 included
        std::uint32_t recordsSaved = 0;    // the record lines printed
        std::uint32_t animationTotal = 0;  // the two totals printed
        std::uint32_t compressedTotal = 0;
    };

    // The animation that baseName designates (Filename), into prefix.SAF and
    // prefix.SAD, reading framesAhead frames ahead of the one it compresses
    // (FrameReader; 0: each in turn). The record lines, the totals and
    // FileSaver's lines go to console; activity is kept up to date.
    Conversion(const std::string& baseName, unsigned framesAhead, std::FILE* console, Activity& activity);
    ~Conversion();
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // Converts the frames into the two files under their own names, which
    // are closed when it returns (getFiles). furtherOutputs: the other files
    // the run will write (the preview), checked against the frames before
    // anything is written, as the two are. Throws std::bad_alloc when memory
    // runs out, after the files of the run have been removed, and the
    // earlier ones with them.
    const Result& convert(const std::vector<std::string>& furtherOutputs = {});

    // The files as convert() left them, for a reader of what this run wrote
    // (the preview); null when none were begun.
    const FileSaver* getFiles() const { return fileSaver.get(); }

    // Puts the files in place when the run wrote them whole, its frame 1 did
    // not change and no output is a frame file read; otherwise removes them
    // (and on a failure other than a clash the earlier files of those names,
    // so that nothing is left that looks like this run's result).
    const Result& finish();

    // convert() and finish() in one.
    static Result run(const std::string& baseName, unsigned framesAhead, std::FILE* console,
                      Activity& activity);

private:
    // The frames read so far: the output file that is one of them, and which.
    bool outputIsFrameRead(const std::string& output, std::string& frameName) const;

    // Removes the files of the run and the earlier ones of the two names,
    // unless one of those is a frame read.
    void discardAll();

    void convertFrames();

    std::string baseName;
    std::string prefix;
    unsigned framesAhead;
    std::FILE* console;
    Activity& activity;
    Result result;
    std::unique_ptr<FileSaver> fileSaver;
    std::vector<std::pair<PcxFile::Identity, std::string>> framesRead;
    bool finished = false;
};
