#include "filename.h"

#include <cstdio>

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

void Filename::getNextFilename(std::string& fileName) {
    char number[32];
    std::snprintf(number, sizeof number, "%04llu.pcx", static_cast<unsigned long long>(nextNumber));
    fileName = baseName;
    fileName += number;
    ++nextNumber;
}
