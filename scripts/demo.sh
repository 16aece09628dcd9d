#!/bin/sh
# Converts the bundled sample with the freshly built converter.
set -e
BUILD=${1:-build}
cd "$BUILD"
./tessaryn ../examples/sample.txt sample.ps
echo "demo: $(pwd)/sample.ps"
