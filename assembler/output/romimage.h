// ROMIMAGE: the ROM image as emulators and flash carts load it (".sfc"): the
// image without copier header, whole banks, with the internal header's
// checksum filled in.
#pragma once

#include <cstdint>

struct Options;

// Image offsets of the internal header's two checksum words (LoROM: $FFDC
// and $FFDE of the first bank).
constexpr uint32_t complementOffset = 0x7FDC;
constexpr uint32_t checksumOffset = 0x7FDE;

// The 16-bit checksum of an image of `banks` whole 32 KB banks, given the sum
// of each bank's bytes: a size that is not a power of two is summed with its
// last part repeated up to the next power of two, as the console's address
// decoding mirrors it.
uint16_t mirroredChecksum(const uint32_t* bankSums, uint32_t banks);

// Starts the image of this run, when the object file has just been created
// and nothing is written to it yet: a new file beside the options' sfcFilename, under a
// temporary name, takes a copy of every byte pass 2 hands to the object
// file behind the copier header. So the image is made from this run's own
// bytes, whatever another run does to the object file meanwhile. A
// failure to create it is kept for writeRomImage to report.
void startRomImage(const Options& options);

// Finishes the image after a pass 2 without error, from what startRomImage
// copied and the PC that pass 2 left: zero bytes up to the end of the last
// bank, and for an org at offset $8000 of a bank the checksum and its
// complement, summed with those four bytes counted as $FF $FF $00 $00. For
// any other org prints a warning and leaves the image with no checksum. The
// file is renamed to the sfcFilename once it is complete and closed, so that
// the sfc file is the earlier one or the whole new one at every moment.
// Prints "Error: cannot open sfc file\n" (nothing could be created, or the
// name cannot be taken) or "Error: cannot write sfc file\n" and removes what
// it made when it fails. Returns 1 on success, 0 on failure.
int16_t writeRomImage(const Options& options);

// Drops the image of this run (after any failure): its temporary file is
// closed and removed.
void discardRomImage();

// Drops the image of this run and removes an sfc file left by an earlier
// run, so that a failed build leaves no ROM image that looks finished; a
// file that was read is left alone. Allocates nothing.
void removeRomImage(const Options& options);
