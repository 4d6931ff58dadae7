// OBJECTBUFFER: the bytes of pass 2 on their way to the object file.
// Instructions and constant data come a few bytes a line; they are gathered
// here and handed to objectFilePtr in large pieces. Every other write to the object
// file goes through writeObjectBlock, which keeps the bytes in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The two work areas of whatever writes blocks to the object file or the
// ROM image: workArea holds the bytes of one constant-data line, a piece of
// an incbin file or a bank of the image; nullBytes stays zero, the source of
// every fill byte.
constexpr int32_t workAreaSize = 32768;
extern const uint8_t nullBytes[workAreaSize];
constexpr size_t objectBufferSize = 1 << 16;

struct ObjectBuffer {
    uint8_t workArea[workAreaSize];
    uint8_t objectBytes[objectBufferSize];
    size_t objectFill = 0;  // bytes gathered in objectBytes
    // A second destination of every byte that goes to the object file
    // through this module (all but the copier header): the ROM image being
    // made, or null.
    FILE* imageCopyPtr = nullptr;
};
extern ObjectBuffer objectBuffer;

// Hands the gathered bytes to objectFilePtr (a failure shows in its error flag).
void flushObjectBytes();

// Writes `count` bytes behind the gathered ones, straight to objectFilePtr.
void writeObjectBlock(const void* data, size_t count);

// Appends `count` bytes.
inline void putObjectBytes(const uint8_t* data, size_t count) {
    if (count > objectBufferSize - objectBuffer.objectFill) {
        writeObjectBlock(data, count);
        return;
    }
    std::memcpy(objectBuffer.objectBytes + objectBuffer.objectFill, data, count);
    objectBuffer.objectFill += count;
}

// Room for at least `count` bytes (at most objectBufferSize) behind the
// gathered ones, for a writer that makes its bytes in place: they count once
// keepObjectBytes is told how many it made.
inline uint8_t* objectRoom(size_t count) {
    if (count > objectBufferSize - objectBuffer.objectFill) flushObjectBytes();
    return objectBuffer.objectBytes + objectBuffer.objectFill;
}
inline void keepObjectBytes(size_t count) { objectBuffer.objectFill += count; }

// Appends an instruction's `length` bytes (1 to 4) from `code`, which holds at
// least 4: the four are copied whatever the length, which costs less than a
// copy of exactly `length` bytes.
inline void putInstructionBytes(const uint8_t* code, int16_t length) {
    if (objectBufferSize - objectBuffer.objectFill < 4) flushObjectBytes();
    std::memcpy(objectBuffer.objectBytes + objectBuffer.objectFill, code, 4);
    objectBuffer.objectFill += static_cast<size_t>(length);
}
