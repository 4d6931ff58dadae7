#include "output/copierheader.h"

#include <cstdio>

#include "core/runstate.h"

bool writeHeader() {
    uint32_t end = static_cast<uint32_t>(run.PC);
    if ((end & 0x7FFF) != 0) end = ((((end >> 16) + 1) & 0xFFFF) << 16) | (end & 0x8000);
    uint16_t blocks = static_cast<uint16_t>(static_cast<int32_t>(end) >> 14) & 0xFFFC;

    unsigned char header[512] = {};
    header[0] = static_cast<unsigned char>(blocks & 0xFF);
    return std::fwrite(header, 1, sizeof header, run.objectFilePtr) == sizeof header;
}
