#!/bin/sh
# Installs the Debian packages that the build, the tests and the demo need,
# only those that are missing. A no-op when everything is present.
#
#   sh scripts/deps.sh          what the build, the tests and the demo need
#   sh scripts/deps.sh bench    that, and the benchmark's texts and the
#                               program it compares with (`make bench`)
set -e

PACKAGES="cmake make g++ pkg-config googletest libgtest-dev libfreetype-dev
ghostscript fonts-wqy-zenhei unifont clang libclang-rt-14-dev zlib1g-dev
man-db groff-base
poppler-utils cups-core-drivers"

# Only the benchmark uses these: the verse and the prose it converts, paps,
# and taskset (util-linux) that pins its runs to one processor.
BENCH_PACKAGES="fortunes-zh debian-reference-zh-cn paps util-linux"

case "${1:-}" in
  "") ;;
  bench) PACKAGES="$PACKAGES $BENCH_PACKAGES" ;;
  *) echo "usage: sh scripts/deps.sh [bench]" >&2; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "deps.sh: missing Debian packages:$missing (run as root to install them)" >&2
  exit 1
fi
echo "deps.sh: installing$missing" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
