#!/bin/bash
# Builds the fuzz harnesses with clang and runs each for a bounded time from
# a copy of its seed corpus. Fails on any finding: a crash, a sanitizer
# report, a broken invariant, a leak, a timeout or running out of memory.
#
#   FUZZ_TIME    seconds per harness (default 60)
#   FUZZ_BUILD   build folder (default build-fuzz)
#   FUZZ_TARGETS harnesses to run (default: convert options scan)
#   FUZZ_JOBS    build jobs (default: the processors)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_TIME:-60}
targets=${FUZZ_TARGETS:-convert options scan}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}

# clang and its fuzzer runtime are installed for the harnesses alone.
sh "$root/scripts/deps.sh" fuzz
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

status=0
for t in $targets; do
  work=$build/scratch/$t
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
  cp "$root/fuzz/corpus/$t/"* "$work/corpus/"
  # Texts long enough for a long paragraph, pages of lines and a font
  # change every character; option lines stay short.
  max_len=200000
  [ "$t" = options ] && max_len=1024
  dict=()
  [ -f "$root/fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  echo "fuzz: $t for ${seconds}s" >&2
  set +e
  TESSARYN_FUZZ_TMP=$work/tmp \
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$build/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "${dict[@]}" "$work/corpus" \
    >"$work/log" 2>&1
  rc=$?
  set -e
  found=$(find "$work/artifacts" -type f | wc -l)
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    echo "fuzz: $t FAILED (status $rc, $found finding(s) in $work/artifacts)" >&2
    tail -n 60 "$work/log" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$work/log" >&2 || true
  fi
done
exit $status
