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

    // The longest file-name part that a prefix keeps.
    static constexpr std::size_t maxPrefixLength = 4;

private:
    std::string baseName;     // the prefix, directory part included
    std::uint64_t nextNumber; // number of the next frame; never wraps in practice
};
