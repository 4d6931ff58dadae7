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
extern uint8_t workArea[workAreaSize];
extern const uint8_t nullBytes[workAreaSize];

constexpr size_t objectBufferSize = 1 << 16;
extern uint8_t objectBytes[objectBufferSize];
extern size_t objectFill;  // bytes gathered in objectBytes

// A second destination of every byte that goes to the object file through
// this module (all but the copier header): the ROM image being made, or null.
extern FILE* imageCopyPtr;

// Hands the gathered bytes to objectFilePtr (a failure shows in its error flag).
void flushObjectBytes();

// Writes `count` bytes behind the gathered ones, straight to objectFilePtr.
void writeObjectBlock(const void* data, size_t count);

// Appends `count` bytes.
inline void putObjectBytes(const uint8_t* data, size_t count) {
    if (count > objectBufferSize - objectFill) {
        writeObjectBlock(data, count);
        return;
    }
    std::memcpy(objectBytes + objectFill, data, count);
    objectFill += count;
}

// Appends an instruction's `length` bytes (1 to 4) from `code`, which holds at
// least 4: the four are copied whatever the length, which costs less than a
// copy of exactly `length` bytes.
inline void putInstructionBytes(const uint8_t* code, int16_t length) {
    if (objectBufferSize - objectFill < 4) flushObjectBytes();
    std::memcpy(objectBytes + objectFill, code, 4);
    objectFill += static_cast<size_t>(length);
}
