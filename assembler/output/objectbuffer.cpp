/*
 * Sends pass 2's gathered bytes to the object file and, while a copy is set, the same bytes to the
 * image.
 */
#include "output/objectbuffer.h"

#include <cstdio>

#include "core/runstate.h"

const uint8_t nullBytes[workAreaSize] = {};
ObjectBuffer objectBuffer;

void flushObjectBytes() {
    if (objectBuffer.objectFill > 0) {
        std::fwrite(objectBuffer.objectBytes, 1, objectBuffer.objectFill, run.objectFilePtr);
        if (objectBuffer.imageCopyPtr)
            std::fwrite(objectBuffer.objectBytes, 1, objectBuffer.objectFill, objectBuffer.imageCopyPtr);
    }
    objectBuffer.objectFill = 0;
}

void writeObjectBlock(const void* data, size_t count) {
    // The gathered bytes precede this block in the file, so they must leave first.
    flushObjectBytes();
    std::fwrite(data, 1, count, run.objectFilePtr);
    if (objectBuffer.imageCopyPtr) std::fwrite(data, 1, count, objectBuffer.imageCopyPtr);
}
