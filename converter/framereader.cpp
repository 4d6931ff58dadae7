#include "framereader.h"

#include <new>
#include <system_error>
#include <utility>

#include "filename.h"
#include "outofmemory.h"
#include "tempfiles.h"

FrameReader::FrameReader(const Filename& filename, unsigned framesAhead)
    : filename(filename), framesAhead(framesAhead) {
    // Room for every buffer kept, so that giving one back never allocates.
    spareTiles.reserve(spareTilesKept());
    if (framesAhead == 0) return;
    // A system that cannot start a thread gets the frames read in turn:
    // the same frames in the same order, only later. The thread never
    // takes the signals that end a run: they are the main thread's.
    const TemporaryFiles::SignalsBlocked blocked;
    workspace.framesForAnotherThread = true;
    try {
        thread = std::thread(&FrameReader::readAhead, this);
    } catch (const std::system_error&) {
        workspace.framesForAnotherThread = false;
    }
}

FrameReader::~FrameReader() {
    if (!thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

std::unique_ptr<PcxFile> FrameReader::next(std::string& frameName, std::uint8_t& readOk) {
    Frame frame;
    if (thread.joinable()) {
        std::unique_lock<std::mutex> lock(mutex);
        if (waiting.empty()) changed.wait(lock, [this] { return waiting.size() >= handOverMark() || allRead; });
        if (!waiting.empty()) {
            frame = std::move(waiting.front());
            waiting.pop_front();
            const bool wakeReader = waiting.size() == refillMark();
            lock.unlock();
            if (wakeReader) changed.notify_all();
        } else if (memoryRanOut) {
            frame.outOfMemory = true;
        }
    } else {
        try {
            readFrame(frame);
        } catch (const std::bad_alloc&) {
            frame.outOfMemory = true;
        }
    }
    frameName = std::move(frame.name);
    readOk = frame.readOk;
    if (frame.outOfMemory) OutOfMemory::raise();
    return std::move(frame.picture);
}

void FrameReader::giveBack(std::unique_ptr<PcxFile> frame) {
    if (!frame) return;
    std::unique_ptr<std::uint8_t[]> tiles = frame->releaseTiles();
    frame.reset();
    if (!tiles) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (spareTiles.size() < spareTilesKept()) spareTiles.push_back(std::move(tiles));
}

bool FrameReader::readFrame(Frame& frame) {
    const Stage reading = stage;
    if (reading == done) return false;
    // Memory that runs out on the way ends the order here.
    stage = done;
    switch (reading) {
    case firstFrame:
        filename.getNextFilename(frame.name);
        firstFrameName = frame.name;
        break;
    case laterFrame: filename.getNextFilename(frame.name); break;
    case closingFrame: frame.name = firstFrameName; break;
    case done: break;
    }
    if (!workspace.tiles) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!spareTiles.empty()) {
            workspace.tiles = std::move(spareTiles.back());
            spareTiles.pop_back();
        }
    }
    frame.picture.reset(new PcxFile(frame.name, frame.readOk, workspace));
    switch (reading) {
    case firstFrame: stage = frame.readOk ? laterFrame : done; break;
    case laterFrame: stage = frame.readOk ? laterFrame : closingFrame; break;
    case closingFrame:
    case done: break;
    }
    return true;
}

void FrameReader::readAhead() {
    for (;;) {
        // The file is read and converted outside the lock, so that the
        // caller can take the frames read before meanwhile.
        Frame frame;
        bool more = true;
        try {
            more = readFrame(frame);
        } catch (const std::bad_alloc&) {
            // Handed on as the last frame: the caller meets it in its turn.
            frame.outOfMemory = true;
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (!more) {
            allRead = true;
            break;
        }
        // A full queue is refilled only once the caller has taken half of
        // it, so that the two threads wake each other up a few times, not
        // once a frame.
        if (waiting.size() >= framesAhead)
            changed.wait(lock, [this] { return waiting.size() <= refillMark() || stopping; });
        if (stopping) return;
        try {
            waiting.push_back(std::move(frame));
        } catch (const std::bad_alloc&) {
            // No room to hand the frame on: the caller meets the failure
            // where the frame would have been.
            memoryRanOut = true;
            allRead = true;
            break;
        }
        // The caller waits only on an empty queue, for the hand-over mark.
        const bool wakeCaller = waiting.size() == handOverMark();
        lock.unlock();
        if (wakeCaller) changed.notify_all();
    }
    changed.notify_all();
}
