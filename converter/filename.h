// Filename: the names of the numbered frame files of an animation.
#pragma once

#include <cstdint>
#include <string>

class Filename {
public:
    // Takes the base name as typed by the user. A directory part up to the
    // last "/" or "\" is kept whole; of the rest, only the characters in
    // front of its first "." count, and of those at most the first four.
    explicit Filename(const std::string& name);

    // Writes the name of the next frame file into fileName (the prefix, the
    // frame number in at least four decimal digits, ".pcx") and counts the
    // frame number up. The first call gives frame 1.
    void getNextFilename(std::string& fileName);

    // The prefix that a base name designates: the directory part, then at
    // most four characters of the file-name part in front of its first ".".
    // The frame files and the two output files are all named from it.
    static std::string prefixOf(const std::string& name);

    // The name of frame `number` of the frames named from `prefix` (a prefix
    // as prefixOf gives it), as getNextFilename names it.
    static std::string frameName(const std::string& prefix, std::uint64_t number);

    // How many files named as frames of `prefix` with a number above
    // `number` stand in the prefix's folder: the frames that an animation
    // ending at `number` leaves out. Folders are not counted; 0 when the
    // folder cannot be listed.
    static std::uint64_t countFramesAbove(const std::string& prefix, std::uint64_t number);

    // The longest file-name part that a prefix keeps.
    static constexpr std::size_t maxPrefixLength = 4;

private:
    std::string baseName;     // the prefix, directory part included
    std::uint64_t nextNumber; // number of the next frame; never wraps in practice
};
