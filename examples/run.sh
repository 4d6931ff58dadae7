#!/bin/sh
# Builds both programs and runs them on the bundled examples: assembles the
# example game to a ROM image (game.sfc, the file to load in an emulator)
# with listing and labels, and converts the example animation. Outputs go
# to a folder of the build, not the checkout.
#   sh examples/run.sh            build folder: ./build (or $BUILD_DIR)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target quelm animconv

out="$build/examples"
rm -rf "$out"
mkdir -p "$out"
cp -R "$top/examples/game" "$top/examples/anim" "$out/"

echo "== quelm: examples/game/game.asm"
(cd "$out/game" && "$build/assembler/quelm" game.asm sfc list labels)
ls -l "$out/game/game.sfc" "$out/game/game.smc" "$out/game/game.lis" "$out/game/game.lab"

echo "== animconv: examples/anim/walk"
(cd "$out/anim" && "$build/converter/animconv" walk)
ls -l "$out/anim/walk.SAF" "$out/anim/walk.SAD"
