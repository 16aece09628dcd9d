#!/bin/sh
# Checks a manual page against its program:
#   sh check.sh MAN PAGE PROGRAM
# 1. The page formats with man's warnings on and prints no warning.
# 2. Every option that PROGRAM's usage text (-h) lists is named in bold by
#    the page.
set -u
MAN=$1
PAGE=$2
PROGRAM=$3
status=0

[ -f "$PAGE" ] || { echo "FAIL: $PAGE does not exist"; exit 1; }

warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 "$MAN" --warnings -l "$PAGE" 2>&1 \
  >/dev/null)
code=$?
if [ "$code" -ne 0 ] || [ -n "$warnings" ]; then
  echo "FAIL: man --warnings -l $PAGE (status $code):"
  echo "$warnings"
  status=1
fi

# The usage text may go to either stream and end with any status.
usage=$("$PROGRAM" -h 2>&1)
if [ -z "$usage" ]; then
  echo "FAIL: $PROGRAM -h printed nothing"
  exit 1
fi
# Options of the usage text: words such as -b or --symbols that stand after
# a blank or a bracket.
options=$(printf '%s\n' "$usage" |
  grep -oE '(^|[[ ,])--?[a-zA-Z][a-z-]*' | sed 's/^[[ ,]*//' | sort -u)
[ -n "$options" ] || { echo "FAIL: no options found in $PROGRAM -h"; exit 1; }
for opt in $options; do
  # In roff source every hyphen of an option is written \-.
  roff=$(printf '%s' "$opt" | sed 's/-/\\\\-/g')
  if ! grep -qE "^\.(B|BI|BR|RB|IB) (.*[ \"])?${roff}([ \",]|$)" "$PAGE"; then
    echo "FAIL: $PAGE does not describe option $opt"
    status=1
  fi
done
# shellcheck disable=SC2086 # the options on one line
[ "$status" -eq 0 ] && echo "$PAGE: no warnings; options:" $options
exit "$status"
