#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with Clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, and fuzzes each for as long as asked.
#
#   bash scripts/fuzz.sh [seconds per target] [target ...]
#
# Default: 60 seconds, every target. 0 seconds replays each target's seeds
# once and fuzzes nothing (the test command does that for one target, so that
# a change which breaks this build is seen). QMV_FUZZ_PARALLEL targets run at once
# (default 2). Each target starts from its seed corpus and keeps what it
# learns in build/fuzz/work/<target>; a crash, a timeout or an
# out-of-memory leaves its input in build/fuzz/findings/<target>. Add such an
# input to fuzz/Seeds.cpp as a regression once the fault is mended.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${QMV_FUZZ_BUILD_DIR:-$top/build/fuzz}"
seconds="${1:-60}"
shift || true
parallel="${QMV_FUZZ_PARALLEL:-2}"
jobs="${QMV_JOBS:-$(nproc)}"
bash "$top/scripts/setup.sh"
bash "$top/scripts/setup.sh" "$top/scripts/packages-fuzz.txt"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQMV_BUILD_TESTS=ON \
  -DQMV_BUILD_BENCH=OFF -DQMV_FUZZ=ON -DQMV_SANITIZE=address,undefined
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\(fuzz_[a-z0-9_]*\): phony$/\1/p' | sort -u)
fi
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# A target replaying a written corpus builds the corpus first by itself.
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
if [ "$seconds" -eq 0 ]; then
  how=(-runs=0)
else
  how=(-max_total_time="$seconds")
fi

run() { # target
  local t=$1 work="$build/work/$1" findings="$build/findings/$1"
  mkdir -p "$work" "$findings"
  # 2 GB and 10 s per input: more than any parser needs for an input of
  # libFuzzer's default size, so hitting either is a finding.
  # Targets with built-in seeds have no written corpus: they write their seeds
  # into the working corpus as they start.
  local seeds=()
  [ -d "$build/fuzz/corpus/$t" ] && seeds=("$build/fuzz/corpus/$t")
  if QMV_FUZZ_SEED_FOLDER="$work" "$build/bin/$t" "${how[@]}" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "${seeds[@]}" > "$build/findings/$t.log" 2>&1; then
    echo "$t: clean ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/findings/$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "$t: FOUND a fault, see $build/findings/$t.log and $findings"
    return 1
  fi
}

status=0
pids=()
for t in "${targets[@]}"; do
  run "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
