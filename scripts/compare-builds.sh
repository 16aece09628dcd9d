#!/bin/bash
# Compares two builds of the converter: for every input and layout below,
# the document, the standard error stream and the exit status of the new
# build must equal those of the reference byte for byte. A one-off check
# for changes that must not change the output, not a test.
#
#   bash scripts/compare-builds.sh REF_BIN REF_HOME NEW_BIN NEW_HOME [MB]
#
# MB (default 100) is the size of the corpus; the random bytes (3 MB) and
# the long word (50 MB) are scaled with it, so that 10 gives a quick run.
#   COMPARE_EXPECT   blank-separated case names (glob patterns) whose
#                    difference is intended: reported, not counted
#   COMPARE_CUT=1    the new build cuts a word or a run of marks where the
#                    line would pass 1.1 column widths, and the reference
#                    does not: a case may differ where the reference has
#                    such a line (a line squeezed by more than 1/11), and
#                    no document of the new build may have one
#   COMPARE_WORK     scratch folder (default: a fresh one in /tmp)
# Prints a line per mismatch and a summary; exits 1 on any difference.
set -euo pipefail
usage="usage: bash scripts/compare-builds.sh REF_BIN REF_HOME NEW_BIN NEW_HOME [MB]"
REF=$(realpath "${1:?$usage}")
REF_HOME=$(realpath "${2:?$usage}")
NEW=$(realpath "${3:?$usage}")
NEW_HOME=$(realpath "${4:?$usage}")
MB=${5:-100}
SRC=$(cd "$(dirname "$0")/.." && pwd)
EXPECT=${COMPARE_EXPECT:-}
CUT=${COMPARE_CUT:-0}

die() { echo "compare: $*" >&2; exit 2; }
[ -x "$REF" ] || die "$REF is not a program"
[ -x "$NEW" ] || die "$NEW is not a program"
for h in "$REF_HOME" "$NEW_HOME"; do
  for f in tessaryn.pro cclib.24 cclib.16; do
    [ -f "$h/$f" ] || die "$h/$f is missing"
  done
done

# The corpus is made from fortunes-zh as the benchmark makes it.
if ! dpkg-query -W -f='${Status}' fortunes-zh 2>/dev/null | grep -q "ok installed"; then
  [ "$(id -u)" -eq 0 ] || die "fortunes-zh is not installed (run as root to install it)"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends fortunes-zh >/dev/null 2>&1 || {
    apt-get update -qq >/dev/null 2>&1 || true
    apt-get install -y -qq --no-install-recommends fortunes-zh >/dev/null 2>&1 ||
      die "cannot install fortunes-zh"
  }
fi
MKCORPUS=""
for b in "$(dirname "$NEW")" "$(dirname "$REF")"; do
  [ -x "$b/tessaryn-mkcorpus" ] && { MKCORPUS=$b/tessaryn-mkcorpus; break; }
done
[ -n "$MKCORPUS" ] || die "tessaryn-mkcorpus is missing beside either program"

WORK=${COMPARE_WORK:-$(mktemp -d /tmp/compare-builds.XXXXXX)}
mkdir -p "$WORK/in" "$WORK/tmp"
export TMPDIR=$WORK/tmp
# Dates in the header from this time, so that the documents can match.
export SOURCE_DATE_EPOCH=1700000000
unset TESSARYN

# --- inputs ---------------------------------------------------------------
FORTUNES=/usr/share/games/fortunes
cat "$FORTUNES/chinese" "$FORTUNES/song100" "$FORTUNES/tang300" |
  sed 's/\x1b\[[0-9;]*m//g' |
  { iconv -c -f utf-8 -t gb2312 || [ $? -eq 1 ]; } >"$WORK/base.gb"
"$MKCORPUS" "$WORK/base.gb" $((MB * 1000000)) "$WORK/in/corpus"
# The prose of the benchmark, where most lines wrap and are justified, when
# debian-reference-zh-cn is installed: as large as the corpus, and 2 MB of
# it under every layout.
PROSE=""
if sh "$SRC/scripts/mkprose.sh" >"$WORK/prose.gb" 2>/dev/null; then
  PROSE=$WORK/in/prose
  "$MKCORPUS" "$WORK/prose.gb" $((MB * 1000000)) "$PROSE"
  "$MKCORPUS" "$WORK/prose.gb" 2000000 "$WORK/in/t-prose"
else
  echo "compare: debian-reference-zh-cn is not installed: no prose cases"
fi
# Random bytes and the word, from a fixed seed.
perl -e 'srand(8836); my $n = shift; my $s = "";
  $s .= pack("C", int(rand(256))) for 1 .. $n; print $s' \
  $((MB * 30000)) >"$WORK/in/random"
{ printf 'before '; head -c $((MB * 500000)) /dev/zero | tr '\0' x; printf ' after\n'; } \
  >"$WORK/in/word"

# Inputs of the tests: the sample, the fuzzers' seeds without their option
# header, and texts like those the stress tests make.
cp "$SRC/examples/sample.txt" "$WORK/in/t-sample"
for f in "$SRC"/fuzz/corpus/convert/*; do
  tail -c +14 "$f" >"$WORK/in/t-fuzz-$(basename "$f")"
done
perl -e '
  sub gb { my ($r, $c) = @_; return chr(0xA0 + $r) . chr(0xA0 + $c); }
  sub put { my ($n, $t) = @_; open(my $f, ">", "$ARGV[0]/t-$n") or die; print $f $t; close $f; }
  my ($fill, $mixed, $lines, $hostile, $c0) = ("", "", "", "", "");
  $fill .= gb(16 + int($_ / 94), 1 + $_ % 94) for 0 .. 299;
  put("two-fonts", ("$fill\n" x 100) . (gb(1, 3) x 40) . ((gb(1, 3) . gb(3, 12)) x 99) . "\n");
  put("nul", ("\0" x 60000) . "\n" . ("a\0b\0 " x 20000));
  put("invalid", ("\xB0\x41" x 20000) . ("\xFE\xFF" x 3000) . ("\xA1\xA0" x 3000)
      . ("\xC4\x80 " x 3000) . ("ab\xC4\n" x 5000) . ("\xB0\n" x 3000) . "text\n\xB0");
  put("every-byte", join("", map { chr($_ % 256) } 0 .. 76799));
  put("carriage-returns", ("line\r\n" x 3000) . "\r\r\r\n\r");
  put("marks", (gb(1, 3) x 100000) . "\n");
  put("empty-lines", "\n" x 100000);
  $lines .= "line $_\n" for 0 .. 42 * 3000 - 1;
  put("lines", $lines);
  for my $i (0 .. 29999) {
    $mixed .= gb(16 + $i % 50, 1 + $i % 94) . "word" . ($i % 97) . ($i % 13 == 0 ? "\n" : " ");
  }
  put("mixed", $mixed);
  $c0 .= chr($_) for grep { $_ != 10 } 0 .. 31;
  $hostile = ") showpage (\n(\\) quit\n%%Page: 99 99\n%%Trailer\n} bind def {\n"
      . "\x04\x0c\x7f$c0\x7f\x04\n" . "a" . gb(16, 1) . ")" . gb(1, 3) . "(" . gb(3, 12)
      . "\\" . gb(1, 17) . "%\n\x0c\n";
  put("hostile", ($hostile x 60) . ")" . ("(" x 100) . (") showpage quit " x 400));
  my $tab = "\t\xB0\xA1\xB0\t\xFF" . gb(1, 2);
  put("tabs", $tab x 2000);
  put("justified", "\tword " . ("justified " x 30) . "\n\n\n" . ("a" x 300) . "\nend");
  put("english", ("x" x 78) . " abcdef ghi\n" . ("x" x 79) . " word, next\n");
' "$WORK/in"

# The layouts of the tests.
LAYOUTS=(
  ""
  "-p no"
  "-b 16"
  "-b 16 -t 3"
  "-n 2"
  "-n 3"
  "-o landscape"
  "-n 2 -o landscape"
  "-n 3 -o landscape"
  "-b 16 -o landscape"
  "-w 5 -o landscape -r 1.5"
  "-w 150 -p no"
  "-b 16 -p no -r 1.5 -w 20"
  "-s 5 -n 3 -t 1"
  "-w 4"
)

# --- comparing ------------------------------------------------------------
cases=0
diffs=0
expected=0

expected_case() {
  local p
  for p in $EXPECT; do
    # shellcheck disable=SC2053 # the pattern is meant to match
    [[ $1 == $p ]] && return 0
  done
  return 1
}

# run BIN HOME OUT ERR INPUT PIPE ARGS...: status into the file OUT.status.
run() {
  local bin=$1 home=$2 out=$3 err=$4 input=$5 pipe=$6 rc
  shift 6
  set +e
  if [ "$pipe" = pipe ]; then
    cat "$input" | "$bin" -d "$home" "$@" 2>"$err" | cat >"$out"
    rc=${PIPESTATUS[1]}
  else
    "$bin" -d "$home" "$@" "$input" "$out" 2>"$err"
    rc=$?
  fi
  set -e
  echo "$rc" >"$out.status"
}

# overlong DOC SLACK: how many strings of the pages are squeezed by more
# than 1/11 of their characters' advance (AW for fa, PT for the Chinese
# fonts), as a line wider than 1.1 column widths is. The spacing is printed
# to two decimals: SLACK -0.006 counts the lines surely past the limit,
# 0.006 also those that may be on it.
overlong() {
  LC_ALL=C awk -v slack="$2" '
    /^\/PT / { pt = $2 } /^\/AW / { aw = $2 }
    /^%%Page:/ { pages = 1 }
    pages {
      line = $0
      if (line ~ /^f[a0-9-]+ /) {
        font = substr(line, 2, index(line, " ") - 2)
        line = substr(line, index(line, " ") + 1)
      }
      if (line ~ /^-[0-9.]+</) {
        adv = font == "a" ? aw : pt
        if (substr(line, 1, index(line, "<") - 1) + 0 < -adv / 11 + slack) n++
      }
    }
    END { print n + 0 }' "$1"
}

# compare NAME INPUT PIPE ARGS...
compare() {
  local name=$1 input=$2 pipe=$3 what=""
  shift 3
  cases=$((cases + 1))
  rm -f "$WORK"/ref.* "$WORK"/new.*
  run "$REF" "$REF_HOME" "$WORK/ref.ps" "$WORK/ref.err" "$input" "$pipe" "$@"
  run "$NEW" "$NEW_HOME" "$WORK/new.ps" "$WORK/new.err" "$input" "$pipe" "$@"
  cmp -s "$WORK/ref.ps" "$WORK/new.ps" ||
    what="$what document ($(cmp "$WORK/ref.ps" "$WORK/new.ps" 2>&1 | head -n 1 | sed "s/.*differ: //" || true))"
  cmp -s "$WORK/ref.err" "$WORK/new.err" || what="$what stderr"
  cmp -s "$WORK/ref.ps.status" "$WORK/new.ps.status" ||
    what="$what status ($(cat "$WORK/ref.ps.status") vs $(cat "$WORK/new.ps.status"))"
  if [ "$CUT" = 1 ]; then
    local cut
    cut=$(overlong "$WORK/new.ps" -0.006)
    if [ "$cut" -ne 0 ]; then
      diffs=$((diffs + 1))
      echo "MISMATCH: $name: $cut strings of the new document squeezed by more than 1/11"
      return 0
    fi
    if [ -n "$what" ] && [ "$(cat "$WORK/ref.ps.status")" = "$(cat "$WORK/new.ps.status")" ] &&
       [ "$(overlong "$WORK/ref.ps" 0.006)" -ne 0 ]; then
      expected=$((expected + 1))
      echo "differs as intended: $name:$what (the reference has lines past 1.1 column widths)"
      return 0
    fi
  fi
  [ -z "$what" ] && return 0
  if expected_case "$name"; then
    expected=$((expected + 1))
    echo "differs as intended: $name:$what"
  else
    diffs=$((diffs + 1))
    echo "MISMATCH: $name:$what"
  fi
}

for big in corpus random word; do
  compare "$big" "$WORK/in/$big" file
done
if [ -n "$PROSE" ]; then
  compare prose "$PROSE" file
  compare "prose, -n 2 -o landscape" "$PROSE" file -n 2 -o landscape
fi
compare "random, through a pipe" "$WORK/in/random" pipe
compare "corpus, -n 3 -o landscape" "$WORK/in/corpus" file -n 3 -o landscape
compare "word, -b 16 -p no -r 1.5 -w 20" "$WORK/in/word" file -b 16 -p no -r 1.5 -w 20
for layout in "${LAYOUTS[@]}"; do
  # shellcheck disable=SC2086 # the layout is a list of words
  compare "random [$layout]" "$WORK/in/random" file $layout
  for f in "$WORK"/in/t-*; do
    # shellcheck disable=SC2086
    compare "$(basename "$f" | sed 's/^t-//') [$layout]" "$f" file $layout
  done
done
# shellcheck disable=SC2086
compare "sample, through a pipe [-n 2 -o landscape]" "$WORK/in/t-sample" pipe -n 2 -o landscape

echo "compare: $cases cases, $diffs differ, $expected differ as intended" \
  "(corpus $(stat -c %s "$WORK/in/corpus") bytes)"
[ -z "${COMPARE_WORK:-}" ] && rm -rf "$WORK"
[ "$diffs" -eq 0 ]
