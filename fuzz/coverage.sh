#!/bin/sh
# Line and branch coverage that the corpora of the fuzz targets reach in the
# code under test: builds the targets once more with llvm-cov
# instrumentation (in WORK/coverage-build), runs every input of each corpus
# once, and prints llvm-cov's report for assembler/ or converter/.
#   sh fuzz/coverage.sh WORK
# WORK is the work folder of fuzz/run-fuzzers.sh (its corpus/ is used
# together with the committed seeds).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(cd "$1" && pwd)
build=$work/coverage-build
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFUZZ=ON \
  -DFUZZ_COVERAGE=ON -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target fuzz_targets > /dev/null
for name in quelm pcx compress anim; do
  case $name in quelm) sources=$top/assembler ;; *) sources=$top/converter ;; esac
  mkdir -p "$work/corpus/$name"
  LLVM_PROFILE_FILE="$work/coverage-$name.profraw" \
    "$build/fuzz/fuzz_$name" -runs=0 "$work/corpus/$name" "$top/fuzz/corpus/$name" > /dev/null 2>&1
  llvm-profdata merge -sparse "$work/coverage-$name.profraw" -o "$work/coverage-$name.profdata"
  echo "== fuzz_$name"
  llvm-cov report "$build/fuzz/fuzz_$name" -instr-profile="$work/coverage-$name.profdata" "$sources"
done
