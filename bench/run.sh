#!/bin/bash
# shellcheck disable=SC2154 # measure() sets conv_t, conv_m, ... by printf -v
# The converter's benchmark: wall time, throughput and peak memory on corpora
# of about 1, 10 and 100 MB of real GB 2312 text, against an I/O floor
# program and against paps; then the printer's cost of the documents.
# Prints figures and whether the targets are met; it never fails on a
# missed target, only when it cannot measure.
#
#   bash bench/run.sh BUILD     (BUILD: a Release build folder)
#
#   BENCH_SIZES   corpus sizes in MB (default "1 10 100")
#   BENCH_RUNS    timed runs per figure, the best is kept (default 3)
#   PAPS_LIMIT    seconds; paps is not run on a corpus where it would take
#                 longer, projected from the size before (default 120)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:?usage: bash bench/run.sh BUILD}" && pwd)
SIZES=${BENCH_SIZES:-1 10 100}
RUNS=${BENCH_RUNS:-3}
PAPS_LIMIT=${PAPS_LIMIT:-120}
WORK=$BUILD/bench-work
RUN=$BUILD/tessaryn-benchrun

die() { echo "bench: $*" >&2; exit 1; }

# --- what the benchmark needs beyond the build --------------------------
# The real text and the program compared with come from
# `sh scripts/deps.sh bench` (`make bench` runs it); without them the
# benchmark measures what it can.

for f in tessaryn tessaryn.pro tessaryn-iofloor tessaryn-benchrun \
         tessaryn-mkcorpus; do
  [ -f "$BUILD/$f" ] || die "$BUILD/$f is missing; build first"
done
command -v iconv >/dev/null || die "iconv is missing"

rm -rf "$WORK"
mkdir -p "$WORK/tmp"
export TMPDIR=$WORK/tmp

# --- the base text -------------------------------------------------------
# The fortunes-zh collection in GB 2312, without its colour escapes.
# iconv -c drops what GB 2312 cannot hold and then exits with 1.
FORTUNES=/usr/share/games/fortunes
base=$WORK/base.gb
if [ -f "$FORTUNES/chinese" ]; then
  base_name="fortunes-zh (chinese, song100, tang300)"
  cat "$FORTUNES/chinese" "$FORTUNES/song100" "$FORTUNES/tang300" |
    sed 's/\x1b\[[0-9;]*m//g' |
    { iconv -c -f utf-8 -t gb2312 || [ $? -eq 1 ]; } >"$base"
else
  base_name="examples/sample.txt (fortunes-zh is not installed)"
  cp "$SRC/examples/sample.txt" "$base"
fi
iconv -f gb2312 -t utf-8 "$base" >"$WORK/base.u8" ||
  die "the base text is not valid GB 2312"
base_bytes=$(stat -c %s "$base")
if LC_ALL=C grep -q $'[\xa1-\xfe]' "$base"; then
  [ -f "$BUILD/cclib.24" ] || die "$BUILD/cclib.24 is missing; build first"
fi

# --- measuring -------------------------------------------------------------
# measure VAR RUNS FILE benchrun-args: the best wall time of RUNS runs into
# VAR_t, the largest peak (KiB) into VAR_m; a run that fails stops the
# benchmark with its standard error stream. FILE ("--" for none) is the
# output file, removed before each run: a run that overwrites a file first
# pays for freeing the last run's pages, which is no work of its own.
measure() {
  local var=$1 runs=$2 fresh=$3 best="" peak=0 line t m code i
  shift 3
  for ((i = 0; i < runs; i++)); do
    [ "$fresh" = "--" ] || rm -f "$fresh"
    line=$("$RUN" -e "$WORK/err" "$@")
    read -r t m code _ <<<"$line"
    if [ "$code" -ne 0 ]; then
      echo "bench: failed with status $code: ${*##*-- }" >&2
      head -c 2000 "$WORK/err" >&2
      exit 1
    fi
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  printf -v "${var}_t" '%s' "$best"
  printf -v "${var}_m" '%s' "$peak"
}

calc() { awk "BEGIN{printf \"%${1}\", $2}"; }
met() { if awk "BEGIN{exit !($1)}"; then echo "met"; else echo "NOT MET"; fi; }

# paps may run here or not (locale, fonts); find out on a small text.
paps_ok=0
paps_why="paps is not installed"
if command -v paps >/dev/null; then
  head -c 4000 "$WORK/base.u8" >"$WORK/probe.u8"
  if LC_ALL=C.UTF-8 paps --paper=letter "$WORK/probe.u8" \
       >"$WORK/probe.ps" 2>"$WORK/probe.err" && [ -s "$WORK/probe.ps" ]; then
    paps_ok=1
  else
    paps_why="paps cannot run here: $(head -n 1 "$WORK/probe.err")"
  fi
fi
run_paps() {  # run_paps VAR RUNS INPUT OUTPUT
  LC_ALL=C.UTF-8 measure "$1" "$2" -- -o "$4" -- paps --paper=letter "$3"
}

echo "Tessaryn benchmark"
echo "build:     $BUILD"
echo "base text: $base_name, $base_bytes bytes of GB 2312"
echo "runs:      best of $RUNS per figure; peak = largest resident set (KiB)"
echo "machine:   $(nproc) processors for the run (both passes use threads)"
echo "floor:     tessaryn-iofloor (copy to a temporary file, read it back,"
echo "           two hex digits per byte out)"
echo "outputs:   made anew by every timed run (the file of the run before"
echo "           is removed first, untimed)"
[ "$paps_ok" -eq 1 ] ||
  echo "paps:      $paps_why; its figures are left out"
echo

printf '%-8s %10s %8s %9s | %9s %9s %10s | %9s %9s %9s %10s\n' \
  "corpus" "converter" "MB/s" "peak KiB" "floor" "peak KiB" "conv/floor" \
  "conv null" "paps" "peak KiB" "paps/conv"

last_paps_t=""
last_paps_mb=""
peaks=""
ratio_floor=""
ratio_paps=""
ratio_paps_at=""
for mb in $SIZES; do
  corpus=$WORK/corpus-$mb.gb
  "$BUILD/tessaryn-mkcorpus" "$base" $((mb * 1000000)) "$corpus"
  bytes=$(stat -c %s "$corpus")
  # One run untimed first, so that every program meets a warm page cache.
  "$BUILD/tessaryn" -d "$BUILD" "$corpus" "$WORK/out.ps" 2>/dev/null
  measure conv "$RUNS" "$WORK/out.ps" -- "$BUILD/tessaryn" -d "$BUILD" \
    "$corpus" "$WORK/out.ps"
  grep -q "^=> Total [0-9]* Pages\.$" "$WORK/err" ||
    die "the converter did not report its pages on the $mb MB corpus"
  measure floor "$RUNS" "$WORK/out.hex" -- "$BUILD/tessaryn-iofloor" \
    "$corpus" "$WORK/out.hex"
  # paps is timed writing to /dev/null (its documents run to gigabytes):
  # the converter is timed so as well for that comparison.
  measure convnull "$RUNS" -- -- "$BUILD/tessaryn" -d "$BUILD" "$corpus" \
    /dev/null
  rm -f "$WORK/out.ps" "$WORK/out.hex"
  mbs=$(calc .1f "$bytes / 1e6 / $conv_t")
  rf=$(calc .2f "$conv_t / $floor_t")
  peaks="$peaks $conv_m"
  [ "$mb" = "${SIZES##* }" ] && ratio_floor=$rf

  paps_cols=("-" "-" "-")
  if [ "$paps_ok" -eq 1 ]; then
    projected=0
    if [ -n "$last_paps_t" ]; then
      projected=$(calc .0f "$last_paps_t * $mb / $last_paps_mb")
    fi
    if [ "$projected" -gt "$PAPS_LIMIT" ]; then
      paps_cols=("~${projected}s?" "-" "skipped")
    else
      iconv -f gb2312 -t utf-8 "$corpus" >"$WORK/corpus.u8"
      runs=$RUNS
      [ -n "$last_paps_t" ] && runs=1
      run_paps paps "$runs" "$WORK/corpus.u8" /dev/null
      rm -f "$WORK/corpus.u8"
      last_paps_t=$paps_t
      last_paps_mb=$mb
      ratio_paps=$(calc .1f "$paps_t / $convnull_t")
      ratio_paps_at=$mb
      paps_cols=("$(calc .3f "$paps_t")s" "$paps_m" "${ratio_paps}x")
    fi
  fi
  rm -f "$corpus"
  printf '%-8s %10s %8s %9s | %9s %9s %10s | %9s %9s %9s %10s\n' \
    "$mb MB" "$(calc .3f "$conv_t")s" "$mbs" "$conv_m" \
    "$(calc .3f "$floor_t")s" "$floor_m" "${rf}x" \
    "$(calc .3f "$convnull_t")s" \
    "${paps_cols[0]}" "${paps_cols[1]}" "${paps_cols[2]}"
done
echo "(the converter and the floor write to files; paps, and the converter"
echo " for paps/conv, to /dev/null; MB = 10^6 bytes of input)"

# --- the printer's cost -------------------------------------------------
# The document of the real text once, interpreted by Ghostscript without a
# device, beside paps's document of the same text.
echo
echo "Printer's cost of the base text ($base_bytes bytes):"
GS="gs -q -dNODISPLAY -dSAFER -dBATCH -dNOPAUSE"
gs_ok=0
command -v gs >/dev/null && gs_ok=1
"$BUILD/tessaryn" -d "$BUILD" "$base" "$WORK/doc.ps" 2>/dev/null
doc_size=$(stat -c %s "$WORK/doc.ps")
if [ "$gs_ok" -eq 1 ]; then
  # shellcheck disable=SC2086
  measure gsconv "$RUNS" -- -- $GS "$WORK/doc.ps"
  [ -s "$WORK/err" ] && die "Ghostscript reported: $(head -c 500 "$WORK/err")"
fi
printf '  %-10s %12s bytes' "converter" "$doc_size"
[ "$gs_ok" -eq 1 ] && printf '   gs %8ss' "$(calc .3f "$gsconv_t")"
echo
if [ "$paps_ok" -eq 1 ]; then
  LC_ALL=C.UTF-8 paps --paper=letter "$WORK/base.u8" >"$WORK/paps.ps" \
    2>/dev/null
  paps_size=$(stat -c %s "$WORK/paps.ps")
  if [ "$gs_ok" -eq 1 ]; then
    # shellcheck disable=SC2086
    measure gspaps "$RUNS" -- -- $GS "$WORK/paps.ps"
  fi
  printf '  %-10s %12s bytes' "paps" "$paps_size"
  [ "$gs_ok" -eq 1 ] && printf '   gs %8ss' "$(calc .3f "$gspaps_t")"
  echo
fi
[ "$gs_ok" -eq 1 ] || echo "  (Ghostscript is not installed: no interpreting times)"

# --- targets ---------------------------------------------------------------
echo
echo "Targets:"
largest=${SIZES##* }
printf '  %-52s %-18s %s\n' "converter within 2.5x of the floor ($largest MB)" \
  "${ratio_floor}x" "$(met "$ratio_floor <= 2.5")"
max_peak=0
for p in $peaks; do
  [ "$p" -gt "$max_peak" ] && max_peak=$p
done
# From the next-to-largest corpus to the largest: on the smallest the run
# ends before every thread's buffers have reached their working size.
read -r -a peak_list <<<"$peaks"
sizes_list=($SIZES)
n_peaks=${#peak_list[@]}
from=$((n_peaks > 1 ? n_peaks - 2 : 0))
first_peak=${peak_list[$from]}
last_peak=${peak_list[$((n_peaks - 1))]}
printf '  %-52s %-18s %s\n' "peak memory under 8 MiB (8192 KiB) at every size" \
  "max $max_peak KiB" "$(met "$max_peak < 8192")"
# The resident set varies by a few hundred KiB from run to run at any size;
# memory that grew with the input would differ by megabytes between
# corpora ten times apart.
printf '  %-52s %-18s %s\n' \
  "peak memory not growing (${sizes_list[$from]} -> $largest MB)" \
  "$first_peak -> $last_peak KiB" "$(met "$last_peak - $first_peak <= 512")"
if [ -n "$ratio_paps" ]; then
  printf '  %-52s %-18s %s\n' "at least 100x faster than paps ($ratio_paps_at MB)" \
    "${ratio_paps}x" "$(met "$ratio_paps >= 100")"
  printf '  %-52s %-18s %s\n' "document at most 1/3 of paps's size" \
    "$(calc .3f "$doc_size / $paps_size")" \
    "$(met "$doc_size * 3 <= $paps_size")"
  if [ "$gs_ok" -eq 1 ]; then
    printf '  %-52s %-18s %s\n' "Ghostscript time at most 1/5 of paps's" \
      "$(calc .3f "$gsconv_t / $gspaps_t")" \
      "$(met "$gsconv_t * 5 <= $gspaps_t")"
  fi
else
  echo "  paps comparisons: not measured ($paps_why)"
fi
rm -rf "$WORK/tmp"
