#!/bin/sh
# Converts the bundled sample with the freshly built converter and the
# generated 24-dot font, then draws it: sample.ps, sample.pdf and page 1
# as a PNG, all in the build folder. Usage: sh scripts/demo.sh BUILD
set -e
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-build}" && pwd)

for f in tessaryn tessaryn.pro cclib.24; do
  if [ ! -f "$BUILD/$f" ]; then
    echo "demo: $BUILD/$f is missing; build first" >&2
    exit 1
  fi
done

cd "$BUILD"
# -d: the prologue and cclib.24 beside the binary, whatever home directory
# the build has built in.
./tessaryn -d "$BUILD" "$SRC/examples/sample.txt" sample.ps
./tessaryn -d "$BUILD" "$SRC/examples/sample.txt" sample.pdf
# The document names no paper size; ask for letter, the pages' size.
gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=letter -r100 -sDEVICE=png16m \
  -dFirstPage=1 -dLastPage=1 -sOutputFile=sample-page1.png sample.ps

echo "demo: $BUILD/sample.ps"
echo "demo: $BUILD/sample.pdf"
echo "demo: $BUILD/sample-page1.png"
