#!/bin/bash
# The big checks that are too slow for the test suite: a 50 MB word, 100,000
# empty lines, a 42,000-page document, ten million hanging marks and 64 MB
# of random bytes. For each run it reports the time and the peak
# resident memory of the converter, and it checks the document: every page
# line in one of the converter's forms (all text in hex strings), page
# numbers 1, 2, ... with no gap and no sign, and the trailer's page count.
# Memory is expected to stay bounded whatever the input: no line is longer
# than 1.1 column widths.
#
# Usage: scripts/stress.sh [build-folder] [--gs]
#   build-folder  where to build the converter (default: build)
#   --gs          also let Ghostscript draw the 42,000-page document
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

BUILD=build
DRAW=0
for arg in "$@"; do
  case "$arg" in
    --gs) DRAW=1 ;;
    *) BUILD=$arg ;;
  esac
done

if [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "stress.sh: needs /usr/bin/time (Debian package time)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq time >/dev/null
fi

cmake -S . -B "$BUILD" >/dev/null
cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" --target tessaryn prologue >/dev/null
BIN=$BUILD/tessaryn

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tessaryn-stress-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export TMPDIR=$WORK
FONT=$WORK/font.24
head -c $((8836 * 72)) /dev/urandom >"$FONT"

# The body's line forms, page order and trailer; prints
# "pages=N longest=L" or the first fault and exits 1.
check() {
  awk -v want_pages="$1" '
    function fail(what) {
      printf "FAULT line %d: %s: %s\n", NR, what, substr($0, 1, 80)
      bad = 1; exit 1
    }
    length($0) > longest { longest = length($0) }
    !body {
      if ($0 == "% Useful aliases for fonts") aliases = 1
      else if (aliases && $0 == "%!") body = 1
      next
    }
    trailer == 1 {
      if ($0 !~ /^%%Pages: (0|[1-9][0-9]*) 1$/) fail("page count")
      counted = $2 + 0; trailer = 2; next
    }
    trailer == 2 { fail("text after the trailer") }
    /^%%Page: Page[1-9][0-9]* [1-9][0-9]*$/ {
      if (open) fail("page comment before the page end")
      n = substr($2, 5) + 0
      if (n != pages + 1 || $3 + 0 != n) fail("page numbers out of order")
      pages = n; open = 1; next
    }
    /^\([1-9][0-9]*\) pnum$/ {
      if (substr($1, 2, length($1) - 2) + 0 != pages) fail("page number")
      next
    }
    /^e$/ { if (!open) fail("page end outside a page"); open = 0; next }
    /^b$/ || /^restore save$/ || /^\/CM -?[0-9]+\.[0-9] def$/ { next }
    /^90 rotate 0 -[0-9]+\.[0-9] translate$/ || /^ *-?[0-9]+\.[0-9][0-9] n$/ { next }
    /^%%Trailer$/ { if (open) fail("trailer inside a page"); trailer = 1; next }
    {
      s = $0
      sub(/^(fa |f[1-9][0-9]* )/, "", s)
      sub(/^-?[0-9]+\.[0-9][0-9]</, "<", s)
      op = substr(s, length(s), 1)
      hex = substr(s, 2, length(s) - 3)
      if (substr(s, 1, 1) != "<" || substr(s, length(s) - 1, 1) != ">" ||
          (op != "a" && op != "s") || length(hex) == 0 || length(hex) % 2 ||
          hex ~ /[^0-9a-f]/) fail("not a line the converter writes")
      runs++
    }
    END {
      if (bad) exit 1
      if (trailer != 2) { print "FAULT: no trailer"; exit 1 }
      if (counted != pages) { printf "FAULT: trailer says %d pages, %d written\n", counted, pages; exit 1 }
      if (want_pages != "" && pages != want_pages) {
        printf "FAULT: %d pages, expected %d\n", pages, want_pages; exit 1
      }
      printf "pages=%d runs=%d longest_line=%d", pages, runs, longest
    }' "$WORK/out.ps"
}

printf '%-34s %10s %12s %9s  %s\n' "input" "input MB" "peak RSS KB" "seconds" "document"
# run NAME EXPECTED_PAGES [OPTIONS...]: converts $WORK/in.txt into $WORK/out.ps.
run() {
  local name=$1 want=$2
  shift 2
  local status=0
  /usr/bin/time -f '%M %e' -o "$WORK/time" \
    "$BIN" -d "$BUILD" -c "$FONT" "$@" "$WORK/in.txt" "$WORK/out.ps" 2>"$WORK/err" ||
    status=$?
  local rss secs
  read -r rss secs <"$WORK/time" || true
  local mb
  mb=$(awk -v b="$(stat -c %s "$WORK/in.txt")" 'BEGIN { printf "%.1f", b / 1048576 }')
  local result
  if [ "$status" -ne 0 ]; then
    result="FAULT: status $status: $(tail -c 300 "$WORK/err" | tr '\n' ' ')"
  else
    result=$(check "$want") || true
  fi
  printf '%-34s %10s %12s %9s  %s\n' "$name" "$mb" "$rss" "$secs" "$result"
  case "$result" in FAULT*) FAULTS=$((FAULTS + 1)) ;; esac
}
FAULTS=0

printf 'a few words\n' >"$WORK/in.txt"
run "one short line (baseline)" 1

head -c 52428800 /dev/zero | tr '\0' x >"$WORK/in.txt"
# Cut into lines of 92 letters (552 points, 1.1 column widths at most), 42
# lines a page.
run "a word of 50 MB" 13569
if [ "$FAULTS" -eq 0 ]; then
  # Every piece but the last (24 letters) squeezed to the column with
  # "-0.52", the first after the font selection "fa ".
  line=$(awk '/^(fa )?-0\.52<(78)+>a$/ {
      n++; hex = length($0) - length("-0.52<>a") - (substr($0, 1, 3) == "fa " ? 3 : 0)
      total += hex; if (hex != 2 * 92) odd++
      if (n == 1) first = substr($0, 1, 9) }
    END { printf "%s|%d|%d|%d", first, n, total, odd }' "$WORK/out.ps")
  [ "$line" = "fa -0.52<|569878|$((2 * 92 * 569878))|0" ] ||
    { echo "FAULT: the word is not cut into lines of 92 letters: $line"; FAULTS=$((FAULTS + 1)); }
fi

head -c 100000 /dev/zero | tr '\0' '\n' >"$WORK/in.txt"
run "100,000 empty lines" 2381

# 42 lines to a page with page numbers.
head -c 1764000 /dev/zero | tr '\0' '\n' >"$WORK/in.txt"
run "1,764,000 empty lines" 42000
if [ "$DRAW" -eq 1 ] && [ "$FAULTS" -eq 0 ]; then
  start=$(date +%s)
  gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=letter -sDEVICE=bbox "$WORK/out.ps" \
    -c "(STACK ) print count == flush" >"$WORK/gs.out" 2>"$WORK/gs.err" || true
  drawn=$(grep -c '^%%BoundingBox:' "$WORK/gs.err" || true)
  echo "Ghostscript: $drawn pages drawn in $(($(date +%s) - start)) s, $(grep STACK "$WORK/gs.out" || echo 'no stack mark')"
  [ "$drawn" -eq 42000 ] || FAULTS=$((FAULTS + 1))
fi

# (yes ends on a closed pipe, which pipefail would take for a failure)
{ yes 'a line of text' || true; } | head -n 1764000 >"$WORK/in.txt"
run "1,764,000 lines of text" 42000

# Full stops hang past the measure until a line would pass 1.1 column
# widths: 46 a line.
{ yes $'\xa1\xa3' || true; } | head -n 10000000 | tr -d '\n' >"$WORK/in.txt"
run "10,000,000 hanging full stops" 5176

head -c 67108864 /dev/urandom >"$WORK/in.txt"
run "64 MB of random bytes" ""

if [ "$FAULTS" -ne 0 ]; then
  echo "stress.sh: $FAULTS fault(s)" >&2
  exit 1
fi
echo "stress.sh: all documents sound"
