// PADDING: fills the image with zero bytes up to an address or the next bank.
#pragma once

#include <cstdint>

#include "core/errors.h"

// Moves PC to `target` (-1: the start of the next bank, nothing when PC is
// already on a bank boundary), writing the skipped image bytes as zeros to
// the object file when `assemblyPass` is 2. Returns success, errCodeBeforeOrg (no org yet),
// errPadBackwards (target before PC) or errIllegalPad (target offset below
// $8000).
ErrorCode padTo(int16_t assemblyPass, int32_t target);

// The number of image bytes from `from` up to `to` in the LoROM layout: 32 KB
// for each whole bank crossed, the lower half of every bank skipped.
int32_t imageBytesBetween(int32_t from, int32_t to);

// The image bytes from `pc` (after an org) to the end of bank $FF, the last
// bank of the address space; 0 from a place past it.
int64_t roomToEndOfAddressSpace(int32_t pc);
