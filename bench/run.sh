#!/bin/sh
# Benchmarks quelm beside 64tass and beside a floor program that only reads
# the source text, and animconv beside a floor program that only reads and
# decodes its PCX frames. Prints a markdown table and writes it to
# bench/results.md.
#
#   sh bench/run.sh [BUILD_DIR]
#
# BUILD_DIR (or $BUILD_DIR) is the CMake build folder to use; a folder that
# is not configured yet is configured as a Release build of the two
# programs. Without either, a temporary folder is used. The generated
# programs and frames go to a temporary folder ($BENCH_WORK to choose one)
# and are removed at the end unless BENCH_KEEP=1.
#
# Tuning: BENCH_ROUNDS (default 3) rounds of hyperfine, each with
# BENCH_RUNS (default 5) runs of every command after one warm-up; the
# commands of a program take turns round by round, and each figure is the
# median of the rounds' medians. BENCH_QUICK=1 runs the 100k-line program
# and 300 frames only. Needs cmake, a C++ compiler, 64tass, hyperfine and
# /usr/bin/time (Debian packages cmake g++ 64tass hyperfine time; installed
# when missing and run as root).
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${BUILD_DIR:-}}
rounds=${BENCH_ROUNDS:-3}
runs=${BENCH_RUNS:-5}
quick=${BENCH_QUICK:-0}
results=${BENCH_RESULTS:-$top/bench/results.md}

# --- tools -----------------------------------------------------------------
need=""
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v c++ >/dev/null 2>&1 || command -v g++ >/dev/null 2>&1 || need="$need g++"
command -v 64tass >/dev/null 2>&1 || need="$need 64tass"
command -v hyperfine >/dev/null 2>&1 || need="$need hyperfine"
[ -x /usr/bin/time ] || need="$need time"
if [ -n "$need" ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $need
  else
    echo "bench: missing:$need (Debian packages)" >&2
    exit 1
  fi
fi
cxx=${CXX:-$(command -v g++ || command -v c++)}

work=${BENCH_WORK:-}
if [ -z "$work" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/quelm-bench.XXXXXX")
  [ "${BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/bin"
if [ -z "$build" ]; then build="$work/build"; fi

# --- build -----------------------------------------------------------------
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target quelm animconv >/dev/null
build=$(cd "$build" && pwd)
quelm="$build/assembler/quelm"
animconv="$build/converter/animconv"
buildType=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
for tool in genprog genmacros fgetsfloor genframes pcxfloor; do
  "$cxx" -O2 -std=c++17 -o "$work/bin/$tool" "$top/bench/$tool.cpp"
done

# --- measuring -------------------------------------------------------------
# median FILE: the median of the numbers in FILE, one a line.
median() {
  sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# timeRounds NAME CMD...: runs the commands (each one string, run without a
# shell in the current folder) in turns; leaves the median wall time of
# command i in NAME.time.i (seconds).
timeRounds() {
  name=$1
  shift
  count=$#
  i=1
  while [ "$i" -le "$count" ]; do : >"$name.times.$i"; i=$((i + 1)); done
  r=1
  while [ "$r" -le "$rounds" ]; do
    if ! hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$name.csv" "$@" \
      >/dev/null 2>"$name.log"; then
      cat "$name.log" >&2
      exit 1
    fi
    # command,mean,stddev,median,user,system,min,max: one line per command
    awk -F, -v base="$name.times." 'NR > 1 { print $4 >> (base (NR - 1)) }' "$name.csv"
    r=$((r + 1))
  done
  i=1
  while [ "$i" -le "$count" ]; do
    median "$name.times.$i" >"$name.time.$i"
    i=$((i + 1))
  done
}

# peakKB CMD...: the peak resident memory of one run, in KB.
peakKB() {
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1
  cat "$work/peak"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

asmRows="$work/asm-rows"
animRows="$work/anim-rows"
values="$work/values"  # NAME.KEY VALUE lines for the targets
: >"$asmRows"
: >"$animRows"
: >"$values"

# program NAME LINES [ascending]
program() {
  dir="$work/$1"
  mkdir -p "$dir"
  "$work/bin/genprog" "$dir" "$2" ${3:-} >"$dir/genprog.out"
  labels=$(sed -n 's/.* lines, \([0-9]*\) labels.*/\1/p' "$dir/genprog.out")
  (
    cd "$dir"
    if ! "$quelm" prog.asm object >quelm.out; then
      echo "bench: quelm failed on $1" >&2
      tail -5 quelm.out >&2
      exit 1
    fi
    64tass -q -C --flat -o peer.bin prog.s
    if ! cmp -s prog.obj peer.bin; then
      echo "bench: quelm and 64tass give different bytes for $1" >&2
      exit 1
    fi
    # quelm runs on one thread: also timed on cores 0 and 1 only, and on core
    # 0, as on a machine or in a container that gives it one processor.
    if command -v taskset >/dev/null 2>&1; then
      timeRounds "$dir/t" "$quelm prog.asm object" "64tass -q -C --flat -o peer.bin prog.s" \
        "$work/bin/fgetsfloor sources.txt" "taskset -c 0-1 $quelm prog.asm object" \
        "taskset -c 0-1 $work/bin/fgetsfloor sources.txt" "taskset -c 0 $quelm prog.asm object" \
        "taskset -c 0 $work/bin/fgetsfloor sources.txt"
      tq2=$(cat "$dir/t.time.4") tf2=$(cat "$dir/t.time.5") tq1=$(cat "$dir/t.time.6") tf1=$(cat "$dir/t.time.7")
      fewer="$(ratio "$tq2" "$tf2") | $(ratio "$tq1" "$tf1")"
      printf '%s.vsFloor2 %s\n%s.vsFloor1 %s\n' "$1" "$(ratio "$tq2" "$tf2")" "$1" "$(ratio "$tq1" "$tf1")" >>"$values"
    else
      timeRounds "$dir/t" "$quelm prog.asm object" "64tass -q -C --flat -o peer.bin prog.s" \
        "$work/bin/fgetsfloor sources.txt"
      fewer="- | -"
    fi
    mq=$(peakKB "$quelm" prog.asm object)
    mp=$(peakKB 64tass -q -C --flat -o peer.bin prog.s)
    mf=$(peakKB "$work/bin/fgetsfloor" sources.txt)
    tq=$(cat "$dir/t.time.1") tp=$(cat "$dir/t.time.2") tf=$(cat "$dir/t.time.3")
    perLine=$(awk -v s="$tq" -v n="$2" 'BEGIN { printf "%.3f", s * 1e6 / n }')
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s MB | %s MB | %s MB | %s | %s |\n' \
      "$1" "$2" "$labels" "$(ms "$tq")" "$(ms "$tp")" "$(ms "$tf")" "$(ratio "$tq" "$tp")" \
      "$(ratio "$tq" "$tf")" "$fewer" "$perLine" "$(mb "$mq")" "$(mb "$mp")" "$(mb "$mf")" \
      "$(ratio "$mq" "$mp")" "$(ratio "$mq" "$mf")" >>"$asmRows"
    printf '%s.vsPeer %s\n%s.vsFloor %s\n%s.perLine %s\n%s.peak %s\n' "$1" "$(ratio "$tq" "$tp")" \
      "$1" "$(ratio "$tq" "$tf")" "$1" "$perLine" "$1" "$mq" >>"$values"
  )
  echo "bench: $1 done" >&2
  [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

# frames N [scroll]: the smooth animation of N frames, or with "scroll" the
# scrolling landscape whose frames change a lot. Timed on all cores and,
# where taskset is there, on cores 0 and 1 only (animconv reads the next
# frames on a second thread while it compresses) and on core 0 only.
frames() {
  kind=${2:-smooth}
  dir="$work/frames$1$kind"
  mkdir -p "$dir"
  "$work/bin/genframes" "$dir" anim "$1" ${2:-}
  (
    cd "$dir"
    "$animconv" anim >animconv.out
    records=$(grep -c ' : (' animconv.out || true)
    if [ "$records" -ne $(($1 + 1)) ]; then
      echo "bench: animconv made $records records of $1 frames" >&2
      exit 1
    fi
    recordAverage=$(awk '/animation bytes/ { a = $1 } /compressed bytes/ { c = $1 }
      END { printf "%.1f KB (%.1f KB packed)", a / 1024 / n, c / 1024 / n }' n=$(($1 + 1)) animconv.out)
    sad=$(mb "$(($(wc -c <anim.SAD) / 1024))")
    # "0-1", not "0,1": the command lines go into hyperfine's CSV file.
    if command -v taskset >/dev/null 2>&1; then
      timeRounds "$dir/t" "$animconv anim" "$work/bin/pcxfloor anim $1" \
        "taskset -c 0-1 $animconv anim" "taskset -c 0-1 $work/bin/pcxfloor anim $1" \
        "taskset -c 0 $animconv anim" "taskset -c 0 $work/bin/pcxfloor anim $1"
      ta2=$(cat "$dir/t.time.3") tf2=$(cat "$dir/t.time.4") ta1=$(cat "$dir/t.time.5") tf1=$(cat "$dir/t.time.6")
      two="$(ms "$ta2") | $(ms "$tf2") | $(ratio "$ta2" "$tf2") | $(ms "$ta1") | $(ms "$tf1") | $(ratio "$ta1" "$tf1")"
      printf '%s%s.vsFloor2 %s\n%s%s.vsFloor1 %s\n' "$kind" "$1" "$(ratio "$ta2" "$tf2")" \
        "$kind" "$1" "$(ratio "$ta1" "$tf1")" >>"$values"
    else
      timeRounds "$dir/t" "$animconv anim" "$work/bin/pcxfloor anim $1"
      two="- | - | - | - | - | -"
    fi
    ma=$(peakKB "$animconv" anim)
    mf=$(peakKB "$work/bin/pcxfloor" anim "$1")
    ta=$(cat "$dir/t.time.1") tf=$(cat "$dir/t.time.2")
    perFrame=$(awk -v s="$ta" -v n="$1" 'BEGIN { printf "%.3f", s * 1000 / n }')
    printf '| %s | %s | %s | %s MB | %s | %s | %s | %s | %s | %s MB | %s MB | %s |\n' "$kind" "$1" \
      "$recordAverage" "$sad" "$(ms "$ta")" "$(ms "$tf")" "$(ratio "$ta" "$tf")" "$two" "$perFrame" \
      "$(mb "$ma")" "$(mb "$mf")" "$(ratio "$ma" "$mf")" >>"$animRows"
    printf '%s%s.vsFloor %s\n%s%s.peak %s\n' "$kind" "$1" "$(ratio "$ta" "$tf")" "$kind" "$1" "$ma" >>"$values"
  )
  echo "bench: $1 frames ($kind) done" >&2
  [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

dbgRows="$work/dbg-rows"
: >"$dbgRows"

# debugFile NAME LINES: the program with and without the debug file (dbg),
# on all cores and on core 0 only (the debug file's lines go out on a thread
# of their own while pass 2 runs), and the size of the file.
debugFile() {
  dir="$work/$1-dbg"
  mkdir -p "$dir"
  "$work/bin/genprog" "$dir" "$2" >"$dir/genprog.out"
  (
    cd "$dir"
    if ! "$quelm" prog.asm object dbg >quelm.out || [ ! -s prog.dbg ]; then
      echo "bench: quelm failed to write the debug file of $1" >&2
      exit 1
    fi
    size=$(mb "$(($(wc -c <prog.dbg) / 1024))")
    if command -v taskset >/dev/null 2>&1; then
      timeRounds "$dir/t" "$quelm prog.asm object" "$quelm prog.asm object dbg" \
        "taskset -c 0 $quelm prog.asm object" "taskset -c 0 $quelm prog.asm object dbg"
      t1=$(cat "$dir/t.time.3") d1=$(cat "$dir/t.time.4")
      one="$(ms "$t1") | $(ms "$d1") | $(ratio "$d1" "$t1")"
    else
      timeRounds "$dir/t" "$quelm prog.asm object" "$quelm prog.asm object dbg"
      one="- | - | -"
    fi
    md=$(peakKB "$quelm" prog.asm object dbg)
    t=$(cat "$dir/t.time.1") d=$(cat "$dir/t.time.2")
    printf '| %s | %s | %s | %s | %s | %s MB | %s MB |\n' "$1" "$(ms "$t")" "$(ms "$d")" "$(ratio "$d" "$t")" \
      "$one" "$size" "$(mb "$md")" >>"$dbgRows"
    printf '%s.dbgRatio %s\n' "$1" "$(ratio "$d" "$t")" >>"$values"
  )
  echo "bench: $1 with dbg done" >&2
  [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

# macros NAME LINES: a program of about LINES lines that is mostly macro
# calls and local labels (bench/genmacros.cpp) beside the same program
# written out: the same image, and the time of each.
macroRows="$work/macro-rows"
: >"$macroRows"
macros() {
  dir="$work/macros$1"
  mkdir -p "$dir"
  "$work/bin/genmacros" "$dir" "$2"
  (
    cd "$dir"
    for source in macros flat; do
      if ! "$quelm" $source.asm object >$source.out; then
        echo "bench: quelm failed on $source.asm of $1" >&2
        tail -5 $source.out >&2
        exit 1
      fi
    done
    if ! cmp -s macros.obj flat.obj; then
      echo "bench: the macro program and the one written out give different bytes ($1)" >&2
      exit 1
    fi
    timeRounds "$dir/t" "$quelm macros.asm object" "$quelm flat.asm object"
    tm=$(cat "$dir/t.time.1") tf=$(cat "$dir/t.time.2")
    printf '| %s | %s | %s | %s | %s | %s |\n' "$1" "$(wc -l <macros.asm)" "$(wc -l <flat.asm)" "$(ms "$tm")" \
      "$(ms "$tf")" "$(ratio "$tm" "$tf")" >>"$macroRows"
    printf '%s.macroRatio %s\n' "$1" "$(ratio "$tm" "$tf")" >>"$values"
  )
  echo "bench: macros $1 done" >&2
  [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$dir"
}

if [ "$quick" = 1 ]; then
  macros 100k 100000
  debugFile 100k 100000
  program 100k 100000
  program 100k-ascending 100000 ascending
  frames 300
  frames 300 scroll
else
  macros 1M 1000000
  debugFile 1M 1000000
  program 100k 100000
  program 1M 1000000
  program 4M 4000000
  program 1M-ascending 1000000 ascending
  program 4M-ascending 4000000 ascending
  program 1M-forms 1000000 forms
  frames 300
  frames 1000
  frames 300 scroll
fi

# --- report ----------------------------------------------------------------
value() { awk -v k="$1" '$1 == k { print $2 }' "$values"; }
# check TEXT CONDITION: one line of the targets list; CONDITION is an awk
# expression over the numbers substituted into it.
check() {
  if awk "BEGIN { exit !($2) }"; then verdict=met; else verdict=MISSED; fi
  echo "- $1: $verdict"
}
targets() {
  if [ "$quick" = 1 ]; then
    big=100k small=100k ascending=100k-ascending
  else
    big=1M small=100k ascending=1M-ascending
  fi
  check "quelm at most a quarter of 64tass's time on the $big program ($(value $big.vsPeer))" "$(value $big.vsPeer) <= 0.25"
  check "quelm at most 2 times the floor on the $big program ($(value $big.vsFloor))" "$(value $big.vsFloor) <= 2"
  [ -z "$(value $big.vsFloor2)" ] ||
    check "quelm at most 2 times the floor on the $big program on 2 cores ($(value $big.vsFloor2))" "$(value $big.vsFloor2) <= 2"
  [ -z "$(value $big.vsFloor1)" ] ||
    check "quelm at most 2 times the floor on the $big program on 1 core ($(value $big.vsFloor1))" "$(value $big.vsFloor1) <= 2"
  [ -z "$(value $ascending.vsFloor1)" ] ||
    check "quelm at most 2 times the floor on the $ascending program on 1 core ($(value $ascending.vsFloor1))" "$(value $ascending.vsFloor1) <= 2"
  if [ "$quick" != 1 ]; then
    check "quelm at most 2 times the floor on the 1M program of every instruction form ($(value 1M-forms.vsFloor))" "$(value 1M-forms.vsFloor) <= 2"
    [ -z "$(value 1M-forms.vsFloor2)" ] ||
      check "quelm at most 2 times the floor on the 1M program of every instruction form on 2 cores ($(value 1M-forms.vsFloor2))" "$(value 1M-forms.vsFloor2) <= 2"
    [ -z "$(value 1M-forms.vsFloor1)" ] ||
      check "quelm at most 2 times the floor on the 1M program of every instruction form on 1 core ($(value 1M-forms.vsFloor1))" "$(value 1M-forms.vsFloor1) <= 2"
  fi
  check "the $big program with dbg at most 1.5 times its time without ($(value $big.dbgRatio))" "$(value $big.dbgRatio) <= 1.5"
  check "the $big program of macro calls and locals at most 2 times the same written out ($(value $big.macroRatio))" "$(value $big.macroRatio) <= 2"
  check "ascending labels no slower per line than the ordinary program ($(value $ascending.perLine) against $(value $big.perLine) µs/line, 10% allowed for noise)" \
    "$(value $ascending.perLine) <= 1.1 * $(value $big.perLine)"
  if [ "$quick" != 1 ]; then
    check "quelm's peak memory independent of the line count ($(mb "$(value 4M.peak)") MB at 4M lines, $(mb "$(value 100k.peak)") MB at 100k)" \
      "$(value 4M.peak) <= 1.1 * $(value 100k.peak)"
    check "animconv's peak memory independent of the frame count ($(mb "$(value smooth1000.peak)") MB for 1000 frames, $(mb "$(value smooth300.peak)") MB for 300)" \
      "$(value smooth1000.peak) <= 1.1 * $(value smooth300.peak)"
  fi
  for case in smooth300 smooth1000 scroll300; do
    [ -n "$(value $case.vsFloor)" ] || continue
    check "animconv at most 2 times its floor on $case ($(value $case.vsFloor))" "$(value $case.vsFloor) <= 2"
    [ -n "$(value $case.vsFloor2)" ] || continue
    check "animconv at most 2 times its floor on $case on 2 cores ($(value $case.vsFloor2))" "$(value $case.vsFloor2) <= 2"
    check "animconv at most 2 times its floor on $case on 1 core ($(value $case.vsFloor1))" "$(value $case.vsFloor1) <= 2"
  done
}

cpu=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1)
cores=$(nproc 2>/dev/null || echo "?")
commit=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo "?")
if [ -n "$(git -C "$top" status --porcelain -- assembler converter bench 2>/dev/null)" ]; then
  commit="$commit (with local changes)"
fi
{
  echo "# Benchmark results"
  echo
  echo "Measured $(date -u '+%Y-%m-%d') at commit $commit on $cpu, $cores cores;"
  echo "$buildType build, $("$cxx" --version | head -1); $(64tass --version 2>/dev/null | head -1 | sed 's/ Turbo.*Macro//');"
  echo "median of $rounds rounds of $runs runs each (hyperfine), peak memory from /usr/bin/time."
  echo
  echo "## quelm (object output) beside 64tass and the fgets floor"
  echo
  echo "quelm and the floor run on one thread. The 2-core and 1-core columns run them under"
  echo "taskset -c 0-1 and under taskset -c 0."
  echo
  echo "| program | lines | labels | quelm | 64tass | floor | quelm/64tass | quelm/floor | quelm/floor 2 cores | quelm/floor 1 core | quelm µs/line | quelm peak | 64tass peak | floor peak | peak quelm/64tass | peak quelm/floor |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  cat "$asmRows"
  echo
  echo "## quelm with the debug file"
  echo
  echo "The same generated program (object output) without and with dbg; the debug file's lines go out"
  echo "on a thread of their own while pass 2 runs, so the 1-core columns run under taskset -c 0."
  echo
  echo "| program | quelm | quelm dbg | dbg/without | quelm 1 core | quelm dbg 1 core | dbg/without 1 core | .dbg | peak with dbg |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
  cat "$dbgRows"
  echo
  echo "## quelm on macros"
  echo
  echo "A program mostly of macro calls (three macros of two and three lines, one with a local label of"
  echo "its own) and local labels, and the same program written out by hand (bench/genmacros.cpp); both"
  echo "give the same image."
  echo
  echo "| program | lines with macros | lines written out | quelm with macros | quelm written out | with/without |"
  echo "|---|---:|---:|---:|---:|---:|"
  cat "$macroRows"
  echo
  echo "## animconv beside the PCX read and decode floor"
  echo
  echo "The smooth animation changes little from frame to frame; the scrolling landscape (scroll) changes"
  echo "in most of its picture. Record: the average frame record, before and after packing; the 2-core"
  echo "and 1-core columns run under taskset -c 0-1 and under taskset -c 0."
  echo
  echo "| animation | frames | record | .SAD | animconv | floor | animconv/floor | animconv 2 cores | floor 2 cores | animconv/floor 2 cores | animconv 1 core | floor 1 core | animconv/floor 1 core | animconv ms/frame | animconv peak | floor peak | peak animconv/floor |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  cat "$animRows"
  echo
  echo "## Targets"
  echo
  targets
  # The sections written by hand (the before-and-after table) and the
  # player's (bench/player.py, measured in an emulator) are kept, from the
  # first of them to the end.
  if [ -f "$results" ] && grep -q '^## \(Before and after\|The player in the accuracy core\)' "$results"; then
    echo
    sed -n '/^## \(Before and after\|The player in the accuracy core\)/,$p' "$results"
  fi
} >"$work/results.md"
cat "$work/results.md"
cp "$work/results.md" "$results"
