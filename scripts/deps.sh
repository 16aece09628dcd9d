#!/bin/sh
# Installs the Debian packages that the build, the tests and the demo need,
# only those that are missing. A no-op when everything is present.
set -e

PACKAGES="cmake make g++ pkg-config googletest libgtest-dev libfreetype-dev
ghostscript fonts-wqy-zenhei unifont clang libclang-rt-14-dev zlib1g-dev
man-db groff-base
poppler-utils cups-core-drivers"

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
