// The properties that the fuzz targets check on one input. Each function
// runs the code under test on the input and returns "" when every property
// holds, or a description of the first one that does not. The libFuzzer
// entry points abort on a non-empty result; the regression suite replays
// kept inputs through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzcheck {

// The whole assembler on a source file "main.asm" and a second file, both
// taken from the input (split at the first separator line below; without
// one the second file is empty). The second file is reachable as inc.asm
// and as sub/inc.asm (or sub\inc.asm) by include and incbin. quelm runs
// three times in one process: with list, labels, sym and deps; then as an
// object file with pubs and no listing; then as the first run again, which
// must give the same console text, exit status and files.
extern const char assemblerSeparator[];  // "\n;##\n"
std::string assemblerRun(const std::uint8_t* data, std::size_t size);

// The PCX reader and tile conversion on the input as a PCX file: the
// verdict and, for a file that is read, the SNES palette and tile data must
// be those of the independent reader in formats.h.
std::string pcxRead(const std::uint8_t* data, std::size_t size);

// The compressor on the input as a record (at least 2 bytes; at most 65535
// are used): decoding gives the record back, the code stream keeps the
// compressor's rules, and its length stays within the worst-case bound.
std::string compressRecord(const std::uint8_t* data, std::size_t size);

// The animation stream on two frames described by the input (see
// check_animation.cpp): the complete record and the difference records
// both ways, played from the format, must rebuild the frames, and their
// structure must hold.
std::string animationStream(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzcheck
