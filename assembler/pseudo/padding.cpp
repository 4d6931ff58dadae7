/*
 * Both passes move the program counter alike, but only pass 2 writes zeros, as many as the image
 * bytes between the two addresses.
 */
#include "pseudo/padding.h"

#include <cstdio>

#include "core/errors.h"
#include "core/runstate.h"
#include "output/objectbuffer.h"

int32_t imageBytesBetween(int32_t from, int32_t to) {
    uint32_t d = static_cast<uint32_t>(to) - static_cast<uint32_t>(from);
    // Masking out bit 15 drops the skipped lower half: $00FFF0 to $018010 differ by $8020, which
    // gives $20 bytes, 16 in each bank.
    return static_cast<int32_t>((d >> 16) * 32768u + (d & 0x7FFFu));
}

ErrorCode padTo(int16_t assemblyPass, int32_t target) {
    if (run.PC < 0) return errCodeBeforeOrg;
    if (target == -1) {
        if ((run.PC & 0x7FFF) == 0) return success;
        // From $018123 this gives $028000.
        target = static_cast<int32_t>(((static_cast<uint32_t>(run.PC) >> 16) + 1) << 16 | 0x8000u);
    }
    if (run.PC > target) return errPadBackwards;
    if (run.PC == target) return success;
    // Tested after equality, so a PC of $010000 may be padded to itself.
    if ((target & 0xFFFF) < 0x8000) return errIllegalPad;
    if (assemblyPass == 2) {
        uint32_t remaining = static_cast<uint32_t>(imageBytesBetween(run.PC, target));
        while (remaining >= static_cast<uint32_t>(workAreaSize)) {
            writeObjectBlock(nullBytes, workAreaSize);
            remaining -= workAreaSize;
        }
        if (remaining > 0) writeObjectBlock(nullBytes, remaining);
    }
    run.PC = target;
    return success;
}

int64_t roomToEndOfAddressSpace(int32_t pc) {
    const uint32_t bank = static_cast<uint32_t>(pc) >> 16, offset = static_cast<uint32_t>(pc) & 0xFFFF;
    // A negative PC turns into a bank above $FF, so it gives 0.
    if (bank > 0xFF || offset < 0x8000) return 0;
    return static_cast<int64_t>(0xFF - bank) * 0x8000 + (0x10000 - offset);
}
