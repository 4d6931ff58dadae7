#!/bin/sh
# The hardening part of CI:
#   1. the whole test suite built with AddressSanitizer and
#      UndefinedBehaviorSanitizer (-DSANITIZE=ON, the default compiler) and
#      run with ctest;
#   2. the same without the SSE2 code (-DNO_SSE2=ON), so that the plain
#      code beside it, which processors without SSE2 run, is compiled and
#      tested too;
#   3. the tests of animconv's second thread (the frames read ahead) built
#      with ThreadSanitizer (-DSANITIZE_THREADS=ON), with quelm's debug file
#      tests;
#   4. the fuzz targets built with clang and libFuzzer, each run for 60
#      seconds on its committed corpus, all four side by side.
# All parts always run; the exit status is 1 when any failed.
#   sh fuzz/run-ci.sh [FOLDER]
# FOLDER (default $BUILD_DIR, else ./build) receives four build folders of
# its own, FOLDER/sanitize, FOLDER/no-sse2, FOLDER/threads and
# FOLDER/fuzz-targets. A SNES core unpacked into FOLDER/snes-core
# (tests/emulator/fetch-core.sh) is used by the emulator tests of the
# sanitizer and no-SSE2 builds; SNES_CORE_DIR names another folder.
# Needs: cmake, g++, libgtest-dev, clang, libclang-rt-14-dev (and what the
# test suite itself needs).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-${BUILD_DIR:-$top/build}}
mkdir -p "$base"
base=$(cd "$base" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-60}

echo "== test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
core=${SNES_CORE_DIR:-$base/snes-core}
set -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON -DBUILD_TESTING=ON
[ -d "$core" ] && set -- "$@" -DSNES_CORE_DIR="$core"
cmake -S "$top" -B "$base/sanitize" "$@"
cmake --build "$base/sanitize" -j "$jobs"
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$base/sanitize" --output-on-failure -j "$jobs" || status=1

echo "== test suite without the SSE2 code, under the same sanitizers"
set -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON -DNO_SSE2=ON -DBUILD_TESTING=ON
[ -d "$core" ] && set -- "$@" -DSNES_CORE_DIR="$core"
cmake -S "$top" -B "$base/no-sse2" "$@"
cmake --build "$base/no-sse2" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$base/no-sse2" --output-on-failure -j "$jobs" || status=1

echo "== the tests of animconv's second thread and quelm's debug file writer under ThreadSanitizer"
cmake -S "$top" -B "$base/threads" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE_THREADS=ON -DBUILD_TESTING=ON
cmake --build "$base/threads" -j "$jobs" --target animconv_readahead_tests quelm assembler_tests
# A report makes a run of animconv or quelm exit with 66 where the build
# without the thread exits as usual, and the tests compare exit statuses.
TSAN_OPTIONS=halt_on_error=1:exitcode=66 \
  ctest --test-dir "$base/threads" -R '^converter\.|DebugFile' -E NOT_BUILT --output-on-failure -j "$jobs" || status=1

echo "== fuzz targets, ${fuzz_seconds} seconds each"
CC=clang CXX=clang++ cmake -S "$top" -B "$base/fuzz-targets" -DCMAKE_BUILD_TYPE=Release \
  -DFUZZ=ON -DBUILD_TESTING=OFF
cmake --build "$base/fuzz-targets" -j "$jobs" --target fuzz_targets
sh "$top/fuzz/run-fuzzers.sh" "$base/fuzz-targets" "$fuzz_seconds" "$base/fuzz-targets/work" || status=1
exit $status
