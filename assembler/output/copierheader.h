// COPIERHEADER: the 512-byte copier header in front of a ROM image.
#pragma once

#include <cstdint>

// Writes the header at the current position of objectFilePtr: byte 0 holds
// the low 8 bits of the image size in 8 KB units, counted from bank 0 offset
// $8000 up to the end of the image (PC after pass 1) rounded up to a whole
// bank; the other 511 bytes are zero. True when the write succeeded.
bool writeHeader();
