#include "output/objectbuffer.h"

#include <cstdio>

#include "core/runstate.h"

uint8_t workArea[workAreaSize];
const uint8_t nullBytes[workAreaSize] = {};
uint8_t objectBytes[objectBufferSize];
size_t objectFill = 0;
FILE* imageCopyPtr = nullptr;

void flushObjectBytes() {
    if (objectFill > 0) {
        std::fwrite(objectBytes, 1, objectFill, objectFilePtr);
        if (imageCopyPtr) std::fwrite(objectBytes, 1, objectFill, imageCopyPtr);
    }
    objectFill = 0;
}

void writeObjectBlock(const void* data, size_t count) {
    flushObjectBytes();
    std::fwrite(data, 1, count, objectFilePtr);
    if (imageCopyPtr) std::fwrite(data, 1, count, imageCopyPtr);
}
