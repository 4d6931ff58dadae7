// Every video frame of a ROM on an emulator: the two bsnes-mercury libretro
// cores through snesrun's PPM stream, and mednafen's two SNES modules (its
// default `snes`, which is what `mednafen FILE.sfc` runs, and snes_faust)
// through its QuickTime recording (raw video), read while the emulator runs.
#pragma once

#include <string>
#include <vector>

#include "picture.h"

namespace emu {

enum class Emulator { BsnesPerformance, BsnesAccuracy, MednafenFaust, MednafenSnes };
const char* emulatorName(Emulator emulator);

// Consecutive video frames that showed the same picture (256 x 224).
struct PictureRun {
    unsigned long firstFrame = 0;  // video frame number, from 1
    unsigned long frames = 0;
    Picture picture;
};

// Runs `image` on `emulator` from power-on for `frames` video frames (no
// input, no sound) and gives the picture of every one of them, equal
// neighbours folded into runs. `scratch` is a folder for the emulator's files.
// With `wramPath` (the libretro cores only), the 128 KB of work RAM at the
// end of the run are written there. Returns "" on success, else what went
// wrong.
std::string recordEveryFrame(Emulator emulator, const std::string& image, unsigned long frames,
                             const std::string& scratch, std::vector<PictureRun>& runs,
                             const std::string& wramPath = "");

}  // namespace emu
