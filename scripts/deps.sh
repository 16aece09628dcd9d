#!/bin/sh
# Installs the Debian packages that the build, the tests and the demo need,
# only those that are missing. A no-op when everything is present.
#
#   sh scripts/deps.sh          what the build, the tests and the demo need
#   sh scripts/deps.sh bench    that, and the benchmark's texts and the
#                               program it compares with (`make bench`)
#   sh scripts/deps.sh fuzz     that, and the compiler and runtime of the
#                               fuzz harnesses (fuzz/run.sh)
set -e

PACKAGES="cmake make g++ pkg-config googletest libgtest-dev libfreetype-dev
ghostscript fonts-wqy-zenhei unifont zlib1g-dev libdeflate-dev
man-db groff-base
poppler-utils qpdf mupdf-tools
debian-reference-zh-cn debian-reference-zh-tw"

# The spooler filter and psnup that end-to-end tests run the documents
# through; the tests skip without them, so a failed install fails nothing.
OPTIONAL_PACKAGES="cups-core-drivers psutils"

# Only the benchmark uses these: the verse it converts (its prose is the
# Debian reference above), paps, and taskset (util-linux) that pins its runs
# to one processor.
BENCH_PACKAGES="fortunes-zh paps util-linux"

# Only the fuzz harnesses use these: clang and its libFuzzer and sanitizer
# runtimes, of the release that the clang package stands for.
FUZZ_PACKAGES="clang libclang-rt-dev"

case "${1:-}" in
  "") ;;
  bench) PACKAGES="$PACKAGES $BENCH_PACKAGES" ;;
  fuzz) PACKAGES="$PACKAGES $FUZZ_PACKAGES" ;;
  *) echo "usage: sh scripts/deps.sh [bench|fuzz]" >&2; exit 2 ;;
esac

missing_of() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
      printf ' %s' "$p"
  done
}
missing=$(missing_of $PACKAGES)
optional=$(missing_of $OPTIONAL_PACKAGES)
[ -z "$missing$optional" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if [ -z "$missing" ]; then
    echo "deps.sh: not installed:$optional; the tests that need it skip" >&2
    exit 0
  fi
  echo "deps.sh: missing Debian packages:$missing (run as root to install them)" >&2
  exit 1
fi
echo "deps.sh: installing$missing$optional" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
[ -z "$missing" ] || apt-get install -y -qq --no-install-recommends $missing >/dev/null
# shellcheck disable=SC2086
[ -z "$optional" ] ||
  apt-get install -y -qq --no-install-recommends $optional >/dev/null ||
  echo "deps.sh: could not install$optional; the tests that need it skip" >&2
