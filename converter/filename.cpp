#include "filename.h"

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <system_error>

Filename::Filename(const std::string& name) : baseName(prefixOf(name)), nextNumber(1) {}

std::string Filename::prefixOf(const std::string& name) {
    // A "." or more than four letters in a folder name must not cut the
    // folder: anims/walk has to find anims/walk0001.pcx.
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t fileLength = name.find('.', fileStart);
    fileLength = (fileLength == std::string::npos ? name.size() : fileLength) - fileStart;
    if (fileLength > maxPrefixLength) fileLength = maxPrefixLength;
    return name.substr(0, fileStart + fileLength);
}

std::string Filename::frameName(const std::string& prefix, std::uint64_t number) {
    char text[32];
    std::snprintf(text, sizeof text, "%04llu.pcx", static_cast<unsigned long long>(number));
    return prefix + text;
}

void Filename::getNextFilename(std::string& fileName) {
    fileName = frameName(baseName, nextNumber);
    ++nextNumber;
}

std::uint64_t Filename::countFramesAbove(const std::string& prefix, std::uint64_t number) {
    // The folder as the system reads the names: up to the last "/".
    const std::size_t slash = prefix.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    const std::string start = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
    const std::string end = ".pcx";
    const std::string folderPath = slash == std::string::npos ? "" : folder;
    // Read with the system's own calls: the library's directory walk may
    // need memory where it cannot report that it has none.
    DIR* const listing = opendir(folder.c_str());
    if (!listing) return 0;
    std::uint64_t count = 0;
    try {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.size() < start.size() + 4 + end.size() || name.compare(0, start.size(), start) != 0 ||
                name.compare(name.size() - end.size(), end.size(), end) != 0)
                continue;
            const std::string digits = name.substr(start.size(), name.size() - start.size() - end.size());
            // Only the spelling the naming rule gives: four digits, or more
            // without a leading zero; more than 19 digits is no frame number.
            if (digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos ||
                (digits.size() > 4 && digits[0] == '0'))
                continue;
            if (std::stoull(digits) <= number) continue;
            // A folder is no frame, nor a link to one.
            struct stat st;
            const bool folder = entry->d_type == DT_DIR ||
                                (entry->d_type != DT_REG && stat((folderPath + name).c_str(), &st) == 0 &&
                                 S_ISDIR(st.st_mode));
            if (!folder) ++count;
        }
    } catch (...) {
        closedir(listing);
        throw;
    }
    closedir(listing);
    return count;
}
