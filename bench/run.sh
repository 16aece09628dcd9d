#!/bin/bash
# The converter's benchmark: wall time, throughput and peak memory on two
# corpora of real GB 2312 text, short verse and justified prose, against an
# I/O floor program and against paps; the converter with the machine's
# processors free, fifteen conversions at once, inputs that are hard on
# memory, the printer's cost of the documents, and PDF output against the
# PostScript output and against the PostScript followed by ps2pdf. Every
# timed run but the unpinned ones is pinned to one processor (taskset -c),
# and a figure is the median of its runs. Prints figures and whether the
# targets are met; it never fails on a missed target, only when it cannot
# measure.
#
#   bash bench/run.sh BUILD     (BUILD: a Release build folder)
#
#   BENCH_SIZES   verse corpus sizes in MB (default "1 10 100")
#   BENCH_PROSE   prose corpus sizes in MB (default "10 100")
#   BENCH_RUNS    timed runs per figure, the median is kept (default 5)
#   BENCH_BATCH_RUNS  runs of each way of the batch figure (default 15, and
#                 never fewer than BENCH_RUNS): a batch lasts a tenth of a
#                 second, over which the system's placing of fifteen
#                 programs moves its time by some 7% from run to run
#   BENCH_CPU     the processor of the pinned runs (default: the idlest one
#                 over a second, among those this shell may use)
#   PAPS_LIMIT    seconds; paps is not run on a corpus where it would take
#                 longer, projected from the size before (default 120)
#   BENCH_PDF     0 leaves out the PDF figures (default 1)
#   PS2PDF_LIMIT  seconds; ps2pdf is not run on the verse of 10 MB when it
#                 would take longer, projected from its time on the
#                 verse's text (default PAPS_LIMIT)
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:?usage: bash bench/run.sh BUILD}" && pwd)
SIZES=${BENCH_SIZES:-1 10 100}
PROSE_SIZES=${BENCH_PROSE:-10 100}
RUNS=${BENCH_RUNS:-5}
BATCH_RUNS=${BENCH_BATCH_RUNS:-15}
PAPS_LIMIT=${PAPS_LIMIT:-120}
PDF=${BENCH_PDF:-1}
PS2PDF_LIMIT=${PS2PDF_LIMIT:-$PAPS_LIMIT}
WORK=$BUILD/bench-work
RUN=$BUILD/tessaryn-benchrun
CONV=$BUILD/tessaryn
BATCH=15        # conversions at once in the batch figure
BATCH_MB=10     # of the verse corpus of this size
HARD_MB=20      # size of the inputs that are hard on memory
PS2PDF_MB=10    # the verse corpus of this size goes through ps2pdf too

die() { echo "bench: $*" >&2; exit 1; }

# --- what the benchmark needs beyond the build --------------------------
# The texts, paps, taskset and ps2pdf (Ghostscript) come from
# `sh scripts/deps.sh bench` (`make bench` runs it); without paps, ps2pdf
# or the verse the benchmark measures what it can, without the prose or
# taskset it cannot.
for f in tessaryn tessaryn.pro tessaryn-iofloor tessaryn-benchrun \
         tessaryn-mkcorpus; do
  [ -f "$BUILD/$f" ] || die "$BUILD/$f is missing; build first"
done
command -v iconv >/dev/null || die "iconv is missing"
command -v taskset >/dev/null ||
  die "taskset is missing (sh scripts/deps.sh bench installs it)"
PROSE=/usr/share/debian-reference/debian-reference.zh-cn.txt.gz
[ -f "$PROSE" ] ||
  die "$PROSE is missing (sh scripts/deps.sh bench installs it)"
[ "$RUNS" -ge 1 ] || die "BENCH_RUNS must be at least 1"
[ "$BATCH_RUNS" -ge 1 ] || die "BENCH_BATCH_RUNS must be at least 1"
[ "$BATCH_RUNS" -ge "$RUNS" ] || BATCH_RUNS=$RUNS
[[ $PDF == [01] ]] || die "BENCH_PDF must be 0 or 1"

rm -rf "$WORK"
mkdir -p "$WORK/tmp"
export TMPDIR=$WORK/tmp

# --- the processors --------------------------------------------------------
# The processors this shell may use, one per line, from taskset's list
# ("0-3,8").
allowed_cpus() {
  local list part
  list=$(taskset -cp $$ | sed 's/.*: *//')
  for part in ${list//,/ }; do
    if [[ $part == *-* ]]; then
      seq "${part%-*}" "${part#*-}"
    else
      echo "$part"
    fi
  done
}
mapfile -t CPUS < <(allowed_cpus)
[ "${#CPUS[@]}" -gt 0 ] || die "taskset lists no processor"

# The allowed processor that was idlest over one second: the machine may be
# shared, and a busy neighbour on the pinned processor would count as ours.
idlest_cpu() {
  local before after
  before=$(grep '^cpu[0-9]' /proc/stat)
  sleep 1
  after=$(grep '^cpu[0-9]' /proc/stat)
  printf '%s\n' "$before" "---" "$after" | awk -v allowed="${CPUS[*]}" '
    BEGIN { n = split(allowed, a, " "); for (i = 1; i <= n; i++) ok[a[i]] = 1 }
    $1 == "---" { second = 1; next }
    { id = substr($1, 4); idle = $5 + $6
      if (second) { d = idle - first[id]; if (ok[id] && (best == "" || d > bestd)) { best = id; bestd = d } }
      else first[id] = idle }
    END { print best }'
}
CPU=${BENCH_CPU:-$(idlest_cpu)}
[ -n "$CPU" ] || CPU=${CPUS[0]}
[[ " ${CPUS[*]} " == *" $CPU "* ]] ||
  die "processor $CPU is not among those this shell may use (${CPUS[*]})"

# --- the texts -------------------------------------------------------------
# The verse: the fortunes-zh collection in GB 2312, without its colour
# escapes. iconv -c drops what GB 2312 cannot hold and then exits with 1.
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

# The prose, where most lines wrap and are justified.
prose=$WORK/prose.gb
sh "$SRC/scripts/mkprose.sh" >"$prose"
prose_bytes=$(stat -c %s "$prose")
[ "$prose_bytes" -gt 100000 ] || die "the prose text came out too short"

# --- measuring -------------------------------------------------------------
median() { sort -g | awk '{ v[NR] = $1 }
  END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# sample KEY FILE benchrun-args: runs the command once, pinned to
# processor CPU (free when UNPINNED is set), and keeps its wall time,
# processor time and peak (KiB) among the samples of KEY; settle KEY then
# puts the median wall time in T[KEY], the largest peak in M[KEY], the
# median processor time in C[KEY] and the median ratio of processor to wall
# time in R[KEY]. Commands compared with each other take their samples in
# turn, so that a change in the machine's load falls on all alike.
# A run that fails stops the benchmark with its standard error stream.
# FILE ("--" for none) is the output file, removed before each run: a run
# that overwrites a file first pays for freeing the last run's pages, which
# is no work of its own.
declare -A T M C R S SIZE   # SIZE: bytes of an output, by key
sample() {
  local key=$1 fresh=$2 line t m code c
  local -a pin=(taskset -c "$CPU")
  shift 2
  [ -n "${UNPINNED:-}" ] && pin=()
  [ "$fresh" = "--" ] || rm -f "$fresh"
  line=$("${pin[@]}" "$RUN" -e "$WORK/err" "$@")
  read -r t m code c <<<"$line"
  if [ "$code" != 0 ]; then
    echo "bench: failed with status $code: ${*##*-- }" >&2
    head -c 2000 "$WORK/err" >&2
    exit 1
  fi
  S[$key]="${S[$key]:-}$t $c $m"$'\n'
}
settle() {
  local key=$1
  T[$key]=$(printf '%s' "${S[$key]}" | awk '{ print $1 }' | median)
  C[$key]=$(printf '%s' "${S[$key]}" | awk '{ print $2 }' | median)
  R[$key]=$(printf '%s' "${S[$key]}" | awk '{ print $2 / $1 }' | median)
  M[$key]=$(printf '%s' "${S[$key]}" | awk '$3 > m { m = $3 } END { print m }')
}
# measure KEY RUNS FILE benchrun-args: RUNS samples in a row, settled.
measure() {
  local key=$1 runs=$2 i
  shift 2
  for ((i = 0; i < runs; i++)); do sample "$key" "$@"; done
  settle "$key"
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
run_paps() {  # run_paps KEY RUNS INPUT OUTPUT
  LC_ALL=C.UTF-8 measure "$1" "$2" -- -o "$4" -- paps --paper=letter "$3"
}

echo "Tessaryn benchmark"
echo "build:     $BUILD"
echo "verse:     $base_name, $base_bytes bytes of GB 2312"
echo "prose:     debian-reference-zh-cn, a paragraph a line, $prose_bytes bytes"
echo "           of GB 2312"
echo "runs:      median of $RUNS per figure, pinned to processor $CPU"
echo "           (taskset -c) but where said; peak = largest resident set (KiB)"
[ "$RUNS" -ge 5 ] ||
  echo "           (fewer than the 5 runs that the targets are judged on)"
echo "machine:   ${#CPUS[@]} processors for the run, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "floor:     tessaryn-iofloor (copy to a temporary file, read it back,"
echo "           two hex digits per byte out; floor3.5: 3.5 bytes per byte out)"
echo "outputs:   made anew by every timed run (the file of the run before"
echo "           is removed first, untimed)"
[ "$paps_ok" -eq 1 ] ||
  echo "paps:      $paps_why; its figures are left out"
echo

row_format='%-14s %9s %6s %8s | %8s %8s %7s | %8s %7s | %9s %9s %8s %9s\n'
# shellcheck disable=SC2059
printf "$row_format" "corpus" "converter" "MB/s" "peak KiB" "floor" \
  "peak KiB" "conv/fl" "floor3.5" "conv/fl" "conv null" "paps" "peak KiB" \
  "paps/conv"

last_paps_t=""
last_paps_mb=""
ratio_paps=""
ratio_paps_at=""
# bench_corpus NAME BASE MB: one row of the table, the figures kept under
# "NAME MB".
bench_corpus() {
  local name=$1 text=$2 mb=$3 key="$1 $3" corpus bytes projected runs i k
  local -a paps_cols=("-" "-" "-")
  corpus=$WORK/corpus-$name-$mb.gb
  "$BUILD/tessaryn-mkcorpus" "$text" $((mb * 1000000)) "$corpus"
  bytes=$(stat -c %s "$corpus")
  # One run untimed first, so that every program meets a warm page cache.
  "$CONV" -d "$BUILD" "$corpus" "$WORK/out.ps" 2>/dev/null
  # The converter pinned and free, its PDF output, and both floors, in turn.
  for ((i = 0; i < RUNS; i++)); do
    sample "conv $key" "$WORK/out.ps" -- "$CONV" -d "$BUILD" "$corpus" \
      "$WORK/out.ps"
    grep -q "^=> Total [0-9]* Pages\.$" "$WORK/err" ||
      die "the converter did not report its pages on the $key MB corpus"
    if [ "$PDF" -eq 1 ]; then
      sample "pdf $key" "$WORK/out.pdf" -- "$CONV" -d "$BUILD" "$corpus" \
        "$WORK/out.pdf"
      grep -q "^=> Total [0-9]* Pages\.$" "$WORK/err" ||
        die "the PDF output did not report its pages on the $key MB corpus"
    fi
    UNPINNED=1 sample "free $key" "$WORK/out.ps" -- "$CONV" -d "$BUILD" \
      "$corpus" "$WORK/out.ps"
    sample "floor $key" "$WORK/out.hex" -- "$BUILD/tessaryn-iofloor" \
      "$corpus" "$WORK/out.hex"
    sample "floor3.5 $key" "$WORK/out.hex" -- "$BUILD/tessaryn-iofloor" \
      -w 3.5 "$corpus" "$WORK/out.hex"
  done
  for k in conv free floor floor3.5; do settle "$k $key"; done
  if [ "$PDF" -eq 1 ]; then
    settle "pdf $key"
    SIZE[ps $key]=$(stat -c %s "$WORK/out.ps")
    SIZE[pdf $key]=$(stat -c %s "$WORK/out.pdf")
  fi
  rm -f "$WORK/out.ps" "$WORK/out.pdf" "$WORK/out.hex"

  if [ "$name" = verse ] && [ "$paps_ok" -eq 1 ]; then
    # paps is timed writing to /dev/null (its documents run to gigabytes):
    # the converter is timed so as well for that comparison.
    measure "null $key" "$RUNS" -- -- "$CONV" -d "$BUILD" "$corpus" /dev/null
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
      run_paps "paps $key" "$runs" "$WORK/corpus.u8" /dev/null
      rm -f "$WORK/corpus.u8"
      last_paps_t=${T[paps $key]}
      last_paps_mb=$mb
      ratio_paps=$(calc .1f "${T[paps $key]} / ${T[null $key]}")
      ratio_paps_at=$mb
      paps_cols=("$(calc .3f "${T[paps $key]}")s" "${M[paps $key]}" \
                 "${ratio_paps}x")
    fi
  fi
  rm -f "$corpus"
  local null_col="-"
  [ -n "${T[null $key]:-}" ] && null_col="$(calc .3f "${T[null $key]}")s"
  # shellcheck disable=SC2059
  printf "$row_format" "$name $mb MB" "$(calc .3f "${T[conv $key]}")s" \
    "$(calc .1f "$bytes / 1e6 / ${T[conv $key]}")" "${M[conv $key]}" \
    "$(calc .3f "${T[floor $key]}")s" "${M[floor $key]}" \
    "$(calc .2f "${T[conv $key]} / ${T[floor $key]}")x" \
    "$(calc .3f "${T[floor3.5 $key]}")s" \
    "$(calc .2f "${T[conv $key]} / ${T[floor3.5 $key]}")x" \
    "$null_col" \
    "${paps_cols[0]}" "${paps_cols[1]}" "${paps_cols[2]}"
}
read -r -a verse_sizes <<<"$SIZES"
read -r -a prose_sizes <<<"$PROSE_SIZES"
if [ "${#verse_sizes[@]}" -eq 0 ] || [ "${#prose_sizes[@]}" -eq 0 ]; then
  die "no corpus sizes"
fi
corpus_keys=()
for mb in "${verse_sizes[@]}"; do
  bench_corpus verse "$base" "$mb"
  corpus_keys+=("verse $mb")
done
for mb in "${prose_sizes[@]}"; do
  bench_corpus prose "$prose" "$mb"
  corpus_keys+=("prose $mb")
done
echo "(the converter and the floors write to files; paps, and the converter"
echo " for paps/conv, to /dev/null; MB = 10^6 bytes of input)"

# bench_utf8 NAME BASE MB: the same corpus in UTF-8, read with -e utf-8,
# against the GB 2312 run of the table.
bench_utf8() {
  local name=$1 text=$2 mb=$3 key="$1 $3" corpus i
  corpus=$WORK/corpus-$name-$mb.gb
  "$BUILD/tessaryn-mkcorpus" "$text" $((mb * 1000000)) "$corpus"
  iconv -f gb2312 -t utf-8 "$corpus" >"$WORK/corpus.u8"
  rm -f "$corpus"
  "$CONV" -d "$BUILD" -e utf-8 "$WORK/corpus.u8" "$WORK/out.ps" 2>/dev/null
  for ((i = 0; i < RUNS; i++)); do
    sample "utf8 $key" "$WORK/out.ps" -- "$CONV" -d "$BUILD" -e utf-8 \
      "$WORK/corpus.u8" "$WORK/out.ps"
  done
  settle "utf8 $key"
  rm -f "$WORK/out.ps" "$WORK/corpus.u8"
  printf '  %-14s %8ss  peak %6s KiB  %5sx the GB 2312 run\n' "$name $mb MB" \
    "$(calc .3f "${T[utf8 $key]}")" "${M[utf8 $key]}" \
    "$(calc .2f "${T[utf8 $key]} / ${T[conv $key]}")"
}
echo
echo "The same corpora in UTF-8, read with -e utf-8 (pinned; median of $RUNS):"
bench_utf8 verse "$base" "${verse_sizes[-1]}"
bench_utf8 prose "$prose" "${prose_sizes[-1]}"

# --- the converter free to use every processor --------------------------------
echo
echo "The converter unpinned (median of $RUNS; processor = user + system time):"
printf '  %-14s %9s %10s %15s %9s\n' "corpus" "wall" "processor" \
  "processor/wall" "peak KiB"
for key in "${corpus_keys[@]}"; do
  printf '  %-14s %9s %10s %15s %9s\n' "$key MB" \
    "$(calc .3f "${T[free $key]}")s" "$(calc .3f "${C[free $key]}")s" \
    "$(calc .2f "${R[free $key]}")" "${M[free $key]}"
done

# --- many conversions at once -------------------------------------------------
# As a user with many files runs them: BATCH conversions side by side with
# xargs -P, the processors left to the system, against the same BATCH each
# pinned to a processor of its own (round the processors when there are
# fewer). Unpinned and pinned runs alternate, so that a change in the
# machine's load falls on both alike.
batch_corpus=$WORK/batch.gb
"$BUILD/tessaryn-mkcorpus" "$base" $((BATCH_MB * 1000000)) "$batch_corpus"
: >"$WORK/batch-free"
: >"$WORK/batch-pinned"
for ((i = 0; i < BATCH; i++)); do
  printf -- '-d "%s" "%s" "%s"\n' "$BUILD" "$batch_corpus" \
    "$WORK/batch-$i.ps" >>"$WORK/batch-free"
  printf '%s "%s" -d "%s" "%s" "%s"\n' "${CPUS[$((i % ${#CPUS[@]}))]}" "$CONV" \
    "$BUILD" "$batch_corpus" "$WORK/batch-$i.ps" >>"$WORK/batch-pinned"
done
"$CONV" -d "$BUILD" "$batch_corpus" "$WORK/batch-0.ps" 2>/dev/null
declare -a bf_t=() bf_c=() bp_t=() bp_c=()
batch_run() {  # batch_run LIST xargs-command...: wall and processor time
  local list=$1 line m code    # into batch_t and batch_c
  shift
  rm -f "$WORK"/batch-*.ps
  line=$("$RUN" -i "$list" -e "$WORK/err" -- xargs -P "$BATCH" -L 1 "$@")
  read -r batch_t m code batch_c <<<"$line"
  [ "$code" = 0 ] || { head -c 2000 "$WORK/err" >&2; die "the batch failed"; }
  [ "$(grep -c "^=> Total [0-9]* Pages\.$" "$WORK/err")" -eq "$BATCH" ] ||
    die "not every conversion of the batch reported its pages"
}
for ((i = 0; i < BATCH_RUNS; i++)); do
  batch_run "$WORK/batch-free" "$CONV"
  bf_t+=("$batch_t"); bf_c+=("$batch_c")
  batch_run "$WORK/batch-pinned" taskset -c
  bp_t+=("$batch_t"); bp_c+=("$batch_c")
done
rm -f "$WORK"/batch-*.ps "$batch_corpus"
batch_free_t=$(printf '%s\n' "${bf_t[@]}" | median)
batch_pinned_t=$(printf '%s\n' "${bp_t[@]}" | median)
echo
echo "$BATCH conversions of verse $BATCH_MB MB at once (xargs -P $BATCH; median of $BATCH_RUNS):"
printf '  %-34s wall %8ss   processor %8ss\n' "unpinned" \
  "$(calc .3f "$batch_free_t")" \
  "$(calc .3f "$(printf '%s\n' "${bf_c[@]}" | median)")"
printf '  %-34s wall %8ss   processor %8ss\n' \
  "pinned, one processor each" "$(calc .3f "$batch_pinned_t")" \
  "$(calc .3f "$(printf '%s\n' "${bp_c[@]}" | median)")"

# --- inputs that are hard on memory ---------------------------------------
# Every code invalid (a message each), bytes of every value, and a font
# change at every character (768 characters in three fonts).
echo
echo "Inputs of $HARD_MB MB that are hard on memory (pinned; median of $RUNS):"
hard_kinds="invalid random fonts"
declare -A hard_name=(
  [invalid]="invalid codes (0xb0 'A' repeated)"
  [random]="random bytes"
  [fonts]="a font change at every character")
for kind in $hard_kinds; do
  "$BUILD/tessaryn-mkcorpus" "--$kind" $((HARD_MB * 1000000)) "$WORK/hard.gb"
  measure "hard $kind" "$RUNS" "$WORK/out.ps" -- "$CONV" -d "$BUILD" \
    "$WORK/hard.gb" "$WORK/out.ps"
  rm -f "$WORK/hard.gb" "$WORK/out.ps" "$WORK/err"
  printf '  %-34s %8ss   peak %6s KiB\n' "${hard_name[$kind]}" \
    "$(calc .3f "${T[hard $kind]}")" "${M[hard $kind]}"
done

# --- the printer's cost -------------------------------------------------
# The document of the verse once, interpreted by Ghostscript without a
# device, beside paps's document of the same text.
echo
echo "Printer's cost of the verse ($base_bytes bytes; Ghostscript pinned, median of $RUNS):"
GS="gs -q -dNODISPLAY -dSAFER -dBATCH -dNOPAUSE"
gs_ok=0
command -v gs >/dev/null && gs_ok=1
"$CONV" -d "$BUILD" "$base" "$WORK/doc.ps" 2>/dev/null
doc_size=$(stat -c %s "$WORK/doc.ps")
if [ "$gs_ok" -eq 1 ]; then
  # shellcheck disable=SC2086
  measure gsconv "$RUNS" -- -- $GS "$WORK/doc.ps"
  [ -s "$WORK/err" ] && die "Ghostscript reported: $(head -c 500 "$WORK/err")"
fi
printf '  %-10s %12s bytes' "converter" "$doc_size"
[ "$gs_ok" -eq 1 ] && printf '   gs %8ss' "$(calc .3f "${T[gsconv]}")"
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
  [ "$gs_ok" -eq 1 ] && printf '   gs %8ss' "$(calc .3f "${T[gspaps]}")"
  echo
fi
[ "$gs_ok" -eq 1 ] || echo "  (Ghostscript is not installed: no interpreting times)"

# --- PDF output ------------------------------------------------------------
# The PDF of the corpora of the first table beside their PostScript (its
# runs, taken in turn with the converter's), then the PDF of the verse's
# text, and of the verse of PS2PDF_MB MB, beside Ghostscript's way to a
# PDF: the PostScript output followed by ps2pdf.
ps2pdf_ok=0
ps2pdf_why="ps2pdf is not installed (sh scripts/deps.sh installs Ghostscript)"
command -v ps2pdf >/dev/null && ps2pdf_ok=1
ps2pdf_big=""   # why the verse of PS2PDF_MB MB was not measured
# pdf_by_ps2pdf KEY TEXT GSRUNS: RUNS runs of the converter's PostScript
# and PDF of TEXT and GSRUNS (at most RUNS) of ps2pdf on the PostScript, in
# turn, kept under "psdoc KEY", "ps2pdf KEY" and "pdfdoc KEY", the sizes of
# the two PDFs in SIZE.
pdf_by_ps2pdf() {
  local key=$1 text=$2 gsruns=$3 i k
  "$CONV" -d "$BUILD" "$text" "$WORK/doc.ps" 2>/dev/null
  for ((i = 0; i < RUNS; i++)); do
    sample "psdoc $key" "$WORK/doc.ps" -- "$CONV" -d "$BUILD" "$text" \
      "$WORK/doc.ps"
    if [ "$i" -lt "$gsruns" ]; then
      sample "ps2pdf $key" "$WORK/gs.pdf" -- ps2pdf "$WORK/doc.ps" \
        "$WORK/gs.pdf"
      [ -s "$WORK/err" ] && die "ps2pdf reported: $(head -c 500 "$WORK/err")"
    fi
    sample "pdfdoc $key" "$WORK/doc.pdf" -- "$CONV" -d "$BUILD" "$text" \
      "$WORK/doc.pdf"
  done
  for k in psdoc ps2pdf pdfdoc; do settle "$k $key"; done
  SIZE[ps2pdf $key]=$(stat -c %s "$WORK/gs.pdf")
  SIZE[pdfdoc $key]=$(stat -c %s "$WORK/doc.pdf")
  rm -f "$WORK/doc.ps" "$WORK/gs.pdf" "$WORK/doc.pdf"
}
pdf_row_format='  %-16s %9s %10s %9s %15s | %11s %11s %10s\n'
pdf_row() {  # pdf_row LABEL KEY
  local key=$2
  # shellcheck disable=SC2059
  printf "$pdf_row_format" "$1" "$(calc .3f "${T[pdfdoc $key]}")s" \
    "$(calc .3f "${T[psdoc $key]}")s" "$(calc .3f "${T[ps2pdf $key]}")s" \
    "$(calc .1f "(${T[psdoc $key]} + ${T[ps2pdf $key]}) / ${T[pdfdoc $key]}")x" \
    "${SIZE[pdfdoc $key]}" "${SIZE[ps2pdf $key]}" \
    "$(calc .3f "${SIZE[pdfdoc $key]} / ${SIZE[ps2pdf $key]}")"
}
if [ "$PDF" -eq 1 ]; then
  echo
  echo "PDF output beside PostScript (the runs of the first table; pinned, median of $RUNS):"
  printf '  %-14s %9s %10s %7s %9s | %12s %12s %7s\n' "corpus" "PDF" \
    "PostScript" "pdf/ps" "peak KiB" "PDF bytes" "PS bytes" "pdf/ps"
  for key in "${corpus_keys[@]}"; do
    printf '  %-14s %9s %10s %7s %9s | %12s %12s %7s\n' "$key MB" \
      "$(calc .3f "${T[pdf $key]}")s" "$(calc .3f "${T[conv $key]}")s" \
      "$(calc .2f "${T[pdf $key]} / ${T[conv $key]}")x" "${M[pdf $key]}" \
      "${SIZE[pdf $key]}" "${SIZE[ps $key]}" \
      "$(calc .3f "${SIZE[pdf $key]} / ${SIZE[ps $key]}")"
  done
  echo
  echo "PDF output beside PostScript + ps2pdf (pinned; median of $RUNS):"
  if [ "$ps2pdf_ok" -eq 1 ]; then
    # shellcheck disable=SC2059
    printf "$pdf_row_format" "text" "PDF" "PostScript" "ps2pdf" \
      "(ps+ps2pdf)/pdf" "PDF bytes" "ps2pdf's" "pdf/ps2pdf"
    pdf_by_ps2pdf text "$base" "$RUNS"
    text_label="verse text $(calc .1f "$base_bytes / 1e6") MB"
    pdf_row "$text_label" text
    big_corpus=$WORK/corpus-ps2pdf.gb
    "$BUILD/tessaryn-mkcorpus" "$base" $((PS2PDF_MB * 1000000)) "$big_corpus"
    projected=$(calc .0f "${T[ps2pdf text]} * $(stat -c %s "$big_corpus") / $base_bytes")
    if [ "$projected" -gt "$PS2PDF_LIMIT" ]; then
      ps2pdf_big="ps2pdf would take ~${projected}s, over PS2PDF_LIMIT=${PS2PDF_LIMIT}s"
      printf '  %-16s skipped: %s\n' "verse $PS2PDF_MB MB" "$ps2pdf_big"
    else
      pdf_by_ps2pdf big "$big_corpus" 1
      pdf_row "verse $PS2PDF_MB MB" big
      echo "  (ps2pdf run once at $PS2PDF_MB MB)"
    fi
    rm -f "$big_corpus"
  else
    echo "  $ps2pdf_why; its figures are left out"
  fi
fi

# --- targets ---------------------------------------------------------------
echo
echo "Targets:"
target() {  # target WHAT FIGURE TARGET CONDITION
  printf '  %-54s %-20s %-12s %s\n' "$1" "$2" "$3" "$(met "$4")"
}
printf '  %-54s %-20s %-12s %s\n' "" "figure" "target" ""
largest="verse ${verse_sizes[-1]}"
prose_largest="prose ${prose_sizes[-1]}"
for key in "$largest" "$prose_largest"; do
  r=$(calc .2f "${T[conv $key]} / ${T[floor $key]}")
  target "converter / floor, $key MB" "${r}x" "<= 2.0" "$r <= 2.0"
done
for key in "$largest" "$prose_largest"; do
  r=$(calc .2f "${T[conv $key]} / ${T[floor3.5 $key]}")
  target "converter / floor3.5, $key MB" "${r}x" "<= 2.0" "$r <= 2.0"
done
for key in "$largest" "$prose_largest"; do
  r=$(calc .2f "${R[free $key]}")
  target "processor / wall time, $key MB, unpinned" "$r" "<= 1.05" "$r <= 1.05"
done
r=$(calc .2f "$batch_free_t / $batch_pinned_t")
target "$BATCH at once: unpinned / pinned wall time" "$r" "<= 1.00" "$r <= 1.00"

max_peak=0
at=""
# Pinned or not: the converter's memory may depend on how many processors
# it is given.
for key in "${corpus_keys[@]}"; do
  for k in conv free; do
    if [ "${M[$k $key]}" -gt "$max_peak" ]; then
      max_peak=${M[$k $key]}; at="$key MB"
      [ "$k" = free ] && at="$at unpinned"
    fi
  done
done
target "peak memory, corpora (highest: $at)" "$max_peak KiB" "< 8192 KiB" \
  "$max_peak < 8192"
for key in "verse ${verse_sizes[-1]}" "prose ${prose_sizes[-1]}"; do
  r=$(calc .2f "${T[utf8 $key]} / ${T[conv $key]}")
  target "UTF-8 / GB 2312 time, $key MB" "${r}x" "<= 1.25" "$r <= 1.25"
  target "peak memory, $key MB in UTF-8" "${M[utf8 $key]} KiB" "< 8192 KiB" \
    "${M[utf8 $key]} < 8192"
done
for kind in $hard_kinds; do
  target "peak memory, $kind $HARD_MB MB" "${M[hard $kind]} KiB" \
    "< 8192 KiB" "${M[hard $kind]} < 8192"
done
# From the next-to-largest size of each corpus to the largest. The resident
# set varies by a few hundred KiB from run to run at any size; memory that
# grew with the input would differ by megabytes between corpora ten times
# apart. Pinned runs only: they vary less.
memory_growth() {  # memory_growth KIND LABEL: KIND conv or pdf
  local name n a b
  local -a sizes
  for name in verse prose; do
    if [ "$name" = verse ]; then sizes=("${verse_sizes[@]}")
    else sizes=("${prose_sizes[@]}"); fi
    n=${#sizes[@]}
    [ "$n" -ge 2 ] || continue
    a=${M[$1 $name ${sizes[$((n - 2))]}]}
    b=${M[$1 $name ${sizes[$((n - 1))]}]}
    target "peak memory growth, $2$name ${sizes[$((n - 2))]} -> ${sizes[$((n - 1))]} MB" \
      "$a -> $b KiB" "<= +512 KiB" "$b - $a <= 512"
  done
}
memory_growth conv ""
if [ "$PDF" -eq 1 ]; then
  for key in "$largest" "$prose_largest"; do
    r=$(calc .2f "${T[pdf $key]} / ${T[conv $key]}")
    target "PDF / PostScript time, $key MB" "${r}x" "<= 1.5" "$r <= 1.5"
  done
  for key in "$largest" "$prose_largest"; do
    target "peak memory, PDF of $key MB" "${M[pdf $key]} KiB" "< 8192 KiB" \
      "${M[pdf $key]} < 8192"
  done
  # As for the PostScript: the PDF is written as it is made.
  memory_growth pdf "PDF of "
  if [ "$ps2pdf_ok" -eq 1 ]; then
    r=$(calc .1f "(${T[psdoc text]} + ${T[ps2pdf text]}) / ${T[pdfdoc text]}")
    target "(PostScript + ps2pdf) / PDF time, $text_label" "${r}x" ">= 20" \
      "$r >= 20"
    target "PDF size / ps2pdf's, $text_label" \
      "$(calc .3f "${SIZE[pdfdoc text]} / ${SIZE[ps2pdf text]}")" "<= 1" \
      "${SIZE[pdfdoc text]} <= ${SIZE[ps2pdf text]}"
    if [ -z "$ps2pdf_big" ]; then
      target "PDF size / ps2pdf's, verse $PS2PDF_MB MB" \
        "$(calc .3f "${SIZE[pdfdoc big]} / ${SIZE[ps2pdf big]}")" "<= 1" \
        "${SIZE[pdfdoc big]} <= ${SIZE[ps2pdf big]}"
    else
      echo "  PDF size / ps2pdf's, verse $PS2PDF_MB MB: not measured ($ps2pdf_big)"
    fi
  else
    echo "  ps2pdf comparisons: not measured ($ps2pdf_why)"
  fi
fi
if [ -n "$ratio_paps" ]; then
  target "paps / converter, verse $ratio_paps_at MB" "${ratio_paps}x" \
    ">= 100" "$ratio_paps >= 100"
  target "document size / paps's" "$(calc .3f "$doc_size / $paps_size")" \
    "<= 0.333" "$doc_size * 3 <= $paps_size"
  if [ "$gs_ok" -eq 1 ]; then
    target "Ghostscript time, document / paps's" \
      "$(calc .3f "${T[gsconv]} / ${T[gspaps]}")" "<= 0.200" \
      "${T[gsconv]} * 5 <= ${T[gspaps]}"
  fi
else
  echo "  paps comparisons: not measured ($paps_why)"
fi
rm -rf "$WORK/tmp"
