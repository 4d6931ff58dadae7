#include "read.h"

#include <cstring>
#include <sys/stat.h>

#include "global.h"

namespace {

constexpr size_t readAheadSize = 1 << 16;

// Fills the read-ahead buffer; false at the end of the file or on an error.
bool refill(SourceFile* f) {
    f->position = 0;
    f->length = std::fread(f->data, 1, readAheadSize, f->file);
    return f->length > 0;
}

}  // namespace

SourceFile* openSourceFile(const char* name) {
    FILE* file = std::fopen(name, "rb");
    if (!file) return nullptr;
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    SourceFile* f = new SourceFile;
    f->file = file;
    f->data = new unsigned char[readAheadSize];
    return f;
}

void closeSourceFile(SourceFile* f) {
    if (!f) return;
    std::fclose(f->file);
    delete[] f->data;
    delete f;
}

void rewindSourceFile(SourceFile* f) {
    std::rewind(f->file);
    f->position = f->length = 0;
}

int16_t getNextLine(SourceFile* f) {
    constexpr size_t maxLine = lineBufferSize - 1;
    size_t n = 0;
    for (;;) {
        if (f->position == f->length && !refill(f)) break;
        const unsigned char* start = f->data + f->position;
        size_t take = f->length - f->position;
        if (take > maxLine - n) take = maxLine - n;
        const void* lf = std::memchr(start, '\n', take);
        if (lf) {
            size_t k = static_cast<size_t>(static_cast<const unsigned char*>(lf) - start) + 1;
            std::memcpy(lineBuffer + n, start, k);
            n += k;
            f->position += k;
            if (n >= 2 && lineBuffer[n - 2] == '\r') {
                lineBuffer[n - 2] = '\n';
                --n;
            }
            break;
        }
        std::memcpy(lineBuffer + n, start, take);
        n += take;
        f->position += take;
        if (n == maxLine) {
            // A carriage return in the last place is dropped when the line feed
            // follows it, and that line feed then ends this line.
            if (lineBuffer[n - 1] == '\r' &&
                (f->position < f->length || refill(f)) && f->data[f->position] == '\n') {
                lineBuffer[n - 1] = '\n';
                ++f->position;
            }
            break;
        }
    }
    if (n == 0) return 0;
    lineBuffer[n] = '\0';
    pointer = lineBuffer;
    return 1;
}

void popIncludeFile() {
    closeSourceFile(sourceFilePtr);
    --numIncludeFiles;
    sourceFilePtr = includeFiles[numIncludeFiles];
    lineNumber = lineNumbers[numIncludeFiles];
}

void unwindIncludeFiles() {
    while (numIncludeFiles > 0) {
        --numIncludeFiles;
        closeSourceFile(includeFiles[numIncludeFiles]);
        includeFiles[numIncludeFiles] = nullptr;
    }
}

std::string hostPath(const std::string& name) {
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}
