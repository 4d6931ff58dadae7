#!/bin/sh
# Runs the four fuzz targets side by side for a given time each, starting
# from the committed seed corpora and dictionaries.
#   sh fuzz/run-fuzzers.sh BUILD SECONDS [WORK]
# BUILD is a folder configured with -DFUZZ=ON (clang) where the targets are
# built; WORK (default BUILD/fuzz-work) receives the grown corpora, the logs
# and any crashing input. Prints executions and coverage per target and
# exits non-zero when a target found anything.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
work=${3:-$build/fuzz-work}
mkdir -p "$work/artifacts"

# target, longest input, dictionary
targets="quelm:8192:quelm.dict pcx:20000:pcx.dict compress:65535: anim:600:"

pids=""
for entry in $targets; do
  name=${entry%%:*}
  rest=${entry#*:}
  maxlen=${rest%%:*}
  dict=${rest#*:}
  mkdir -p "$work/corpus/$name"
  set -- -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$maxlen" \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/$name-"
  [ -n "$dict" ] && set -- "$@" -dict="$top/fuzz/dict/$dict"
  "$build/fuzz/fuzz_$name" "$@" "$work/corpus/$name" "$top/fuzz/corpus/$name" \
    > "$work/$name.log" 2>&1 &
  pids="$pids $name:$!"
done

status=0
for entry in $pids; do
  name=${entry%%:*}
  pid=${entry#*:}
  if wait "$pid"; then result=ok; else result=FAILED; status=1; fi
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$work/$name.log" | tail -n 1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -n 1)
  echo "fuzz_$name: $result, ${execs:-?} executions; ${done_line:-no final line (see $work/$name.log)}"
  if [ "$result" = FAILED ]; then
    grep -E 'ERROR|property broken|runtime error|SUMMARY|Test unit written' "$work/$name.log" | head -n 20 || true
  fi
done
exit $status
