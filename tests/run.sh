#!/bin/sh
# Installs what the tests need (Debian packages, when run as root), builds
# both programs with their tests and runs the whole suite.
#   sh tests/run.sh            build folder: ./build (or $BUILD_DIR)
# Then the suite again under the sanitizers, and each fuzz target for 60 s.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
jobs=$(nproc 2>/dev/null || echo 2)

packages="cmake g++ make libgtest-dev libgif-dev 64tass cc65 imagemagick netpbm python3-pil clang libclang-rt-14-dev groff-base mednafen ffmpeg"
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  missing=""
  for p in $packages; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
  fi
fi

sh "$top/tests/emulator/fetch-core.sh" "$build/snes-core"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then
# each fuzz target for a minute on its corpus.
sh "$top/fuzz/run-ci.sh" "$build"
