#!/bin/sh
# Builds both programs and runs them on the bundled examples: assembles the
# example game to a ROM image (game.sfc, the file to load in an emulator)
# with listing and labels, and converts the example animation with its GIF
# preview. Outputs go to a folder of the build, not the checkout. animconv
# needs giflib: run as root on Debian, this installs it (libgif-dev) when it
# is missing.
#   sh examples/run.sh            build folder: ./build (or $BUILD_DIR)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1 && ! dpkg -s libgif-dev >/dev/null 2>&1; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libgif-dev
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target quelm animconv

out="$build/examples"
rm -rf "$out"
mkdir -p "$out"
cp -R "$top/examples/game" "$top/examples/anim" "$out/"

echo "== quelm: examples/game/game.asm"
(cd "$out/game" && "$build/assembler/quelm" game.asm sfc list labels explain)
ls -l "$out/game/game.sfc" "$out/game/game.smc" "$out/game/game.lis" "$out/game/game.lab"

echo "== animconv: examples/anim/walk, with its preview walk.gif"
rm -f "$out/anim/walk.gif"
(cd "$out/anim" && "$build/converter/animconv" walk preview)
ls -l "$out/anim/walk.SAF" "$out/anim/walk.SAD" "$out/anim/walk.gif"
