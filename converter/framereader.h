// FrameReader: the frames of an animation in the order in which the
// conversion takes them: frame 1, every later frame up to and including the
// first one that cannot be read, and then frame 1 once more, read from its
// file again, for the record that closes the loop. When frame 1 cannot be
// read, it is the only frame.
//
// With frames to read ahead, a thread of its own reads and converts the
// frames that come next while the caller works on the one it has; at most
// that many frames wait for the caller, so memory does not grow with the
// number of frames. Without, each frame is read when it is asked for. The
// files are opened in the same order either way, and no file behind the
// first one that cannot be read is opened.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filename.h"
#include "pcxfile.h"

class FrameReader {
public:
    // Frames that the conversion reads ahead of the one it compresses:
    // enough for the two threads to wake each other every other frame at
    // most, few enough that the frames in hand take no more memory than
    // the reading itself.
    static constexpr unsigned defaultFramesAhead = 4;

    // Takes the frame file names from its own copy of `filename`, from the
    // frame that one would name next. Starts reading when framesAhead is
    // not 0 (and reads in turn if no thread can be started).
    FrameReader(const Filename& filename, unsigned framesAhead);
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Stops reading ahead; frames read but not taken are dropped.
    ~FrameReader();

    // The next frame of the order above: its file name goes to frameName
    // and readOk is set as the PcxFile constructor sets it; the frame is
    // returned whether it was read or not, so that the caller can see why
    // not. Behind the last frame: null, an empty name and readOk 0. Throws
    // std::bad_alloc, with frameName set, where memory ran out for the frame
    // (on either thread); no frame follows then.
    std::unique_ptr<PcxFile> next(std::string& frameName, std::uint8_t& readOk);

    // Takes back a frame that next() gave and the caller is done with: its
    // tile buffer goes to a frame read later, so that the frames of a run
    // take the same few buffers in turn, not one each, made by one thread
    // and given up by the other. Null is taken and dropped.
    void giveBack(std::unique_ptr<PcxFile> frame);

private:
    struct Frame {
        std::string name;
        std::unique_ptr<PcxFile> picture;
        std::uint8_t readOk = 0;
        bool outOfMemory = false;  // reading it ran out of memory; the last frame
    };

    // Where the order stands: the frame that readFrame reads next.
    enum Stage : std::int16_t { firstFrame, laterFrame, closingFrame, done };

    // Reads the frame that comes next in the order into frame and moves the
    // order on; false, with frame left alone, when no frame is left.
    bool readFrame(Frame& frame);

    // The reading thread: reads frames while fewer than framesAhead wait,
    // up to the end of the order or until the reader stops.
    void readAhead();

    // Waiting frames down to which a full queue must shrink before the
    // thread reads on.
    unsigned refillMark() const { return framesAhead / 2; }

    // Waiting frames up to which an empty queue must fill (or the reading
    // end) before the caller takes the next one: where reading is the
    // slower part, the caller then sleeps once for several frames instead
    // of once a frame, and each waking up costs more than the frame's
    // hand-over itself (the other processor may have to be woken first).
    unsigned handOverMark() const { return framesAhead / 2 > 0 ? framesAhead / 2 : 1; }

    // Tile buffers given back and kept at most: those of the frames the
    // caller takes from a full queue before the thread reads on, and one.
    std::size_t spareTilesKept() const { return refillMark() + 1; }

    Filename filename;  // the reader's own: the order of the frames it reads
    const unsigned framesAhead;
    Stage stage = firstFrame;
    std::string firstFrameName;
    // The reading's own buffers: the reading thread's, or the caller's when
    // frames are read in turn.
    PcxFile::Workspace workspace;

    // Shared with the reading thread, under mutex.
    std::mutex mutex;
    std::condition_variable changed;  // a frame was put in or taken, or stopping
    std::deque<Frame> waiting;
    bool allRead = false;             // the thread has put in its last frame
    bool memoryRanOut = false;        // the last frame could not be put in
    bool stopping = false;
    std::vector<std::unique_ptr<std::uint8_t[]>> spareTiles;  // given back, for frames to come
    std::thread thread;               // not joinable when frames are read in turn
};
