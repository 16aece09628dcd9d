#!/bin/sh
# Installs Tessaryn as a packager would and runs the installed converter.
#   sh install_test.sh SOURCE_DIR BUILD_DIR
# 1. `make install` with PREFIX and DESTDIR: the whole tree lands below
#    DESTDIR and nothing in PREFIX itself.
# 2. `cmake --install` of the same build, configured with that prefix and
#    TESSARYN_HOMEDIR=<prefix>/share/tessaryn, without DESTDIR.
# 3. The installed tessaryn, run with no options from an empty folder, finds
#    its prologue and font and gives the same document as the tested build.
# Exits 77 (skipped) when BUILD_DIR has no font files.
set -eu
SRC=$1
BUILD=$2

if [ ! -f "$BUILD/cclib.24" ]; then
  echo "skipped: $BUILD/cclib.24 was not built"
  exit 77
fi

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/tessaryn-install.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
PREFIX=$SCRATCH/prefix
STAGE=$SCRATCH/stage
# The nested make must not join the jobserver of a make that ran ctest.
unset MAKEFLAGS MFLAGS MAKELEVEL DESTDIR TESSARYN _POSIX_OPTION_ORDER

fail() { echo "FAIL: $*"; exit 1; }

# The files an install must give, relative to the prefix.
expected=$SCRATCH/expected
{
  echo bin/tessaryn
  echo share/man/man1/tessaryn.1
  echo share/tessaryn/tessaryn.pro
  echo share/tessaryn/cclib.24
  echo share/tessaryn/cclib.24u
  if [ -f "$BUILD/cclib.16" ]; then
    echo share/tessaryn/cclib.16
    echo share/tessaryn/cclib.16u
  fi
  if [ -f "$BUILD/tessaryn-mkfont" ]; then
    echo bin/tessaryn-mkfont
    echo share/man/man1/tessaryn-mkfont.1
  fi
} | sort >"$expected"

listing() { (cd "$1" && find . -type f | sed 's|^\./||' | sort); }

make -C "$SRC" install BUILD="$SCRATCH/build" PREFIX="$PREFIX" \
  DESTDIR="$STAGE" >"$SCRATCH/make.log" 2>&1 ||
  { tail -n 30 "$SCRATCH/make.log"; fail "make install"; }
[ -e "$PREFIX" ] && fail "make install with DESTDIR wrote into $PREFIX"
[ -d "$STAGE$PREFIX" ] || fail "nothing installed below $STAGE$PREFIX"
listing "$STAGE$PREFIX" >"$SCRATCH/staged"
diff "$expected" "$SCRATCH/staged" ||
  fail "make install DESTDIR=...: tree differs (< expected, > installed)"
installed_fonts="share/tessaryn/cclib.24 share/tessaryn/cclib.24u"
[ -f "$BUILD/cclib.16" ] &&
  installed_fonts="$installed_fonts share/tessaryn/cclib.16 share/tessaryn/cclib.16u"
for f in bin/tessaryn share/tessaryn/tessaryn.pro $installed_fonts; do
  case $f in
    bin/*) [ -x "$STAGE$PREFIX/$f" ] || fail "$f is not executable" ;;
    *) cmp -s "$BUILD/${f##*/}" "$STAGE$PREFIX/$f" || fail "$f differs" ;;
  esac
done

cmake --install "$SCRATCH/build-install" >"$SCRATCH/install.log" 2>&1 ||
  { cat "$SCRATCH/install.log"; fail "cmake --install"; }
listing "$PREFIX" >"$SCRATCH/installed"
diff "$expected" "$SCRATCH/installed" ||
  fail "cmake --install: tree differs (< expected, > installed)"

# 中文 Tessaryn, in GB 2312.
printf '\326\320\316\304 Tessaryn\n' >"$SCRATCH/in.txt"
mkdir "$SCRATCH/elsewhere"
(cd "$SCRATCH/elsewhere" &&
  SOURCE_DATE_EPOCH=0 "$PREFIX/bin/tessaryn" <"$SCRATCH/in.txt" \
    >"$SCRATCH/installed.ps" 2>"$SCRATCH/installed.err") ||
  { cat "$SCRATCH/installed.err"; fail "installed tessaryn failed"; }
grep -q '^%%BeginFont: /CCF-1$' "$SCRATCH/installed.ps" ||
  fail "the installed tessaryn embedded no font"
grep -q '^=> Total 1 Pages\.$' "$SCRATCH/installed.err" ||
  { cat "$SCRATCH/installed.err"; fail "no page reported"; }
(cd "$BUILD" &&
  SOURCE_DATE_EPOCH=0 ./tessaryn <"$SCRATCH/in.txt" >"$SCRATCH/build.ps" \
    2>/dev/null) || fail "the build's tessaryn failed"
cmp "$SCRATCH/build.ps" "$SCRATCH/installed.ps" ||
  fail "the installed tessaryn's document differs from the build's"
echo "installed tree and installed run: ok"
