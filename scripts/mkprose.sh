#!/bin/sh
# Writes the prose text of the benchmark and of the build comparison to
# standard output: the Debian reference in Chinese (debian-reference-zh-cn)
# in GB 2312, each paragraph (lines up to a blank one) joined into one line,
# so that most lines wrap and are justified. The text is wrapped with
# indents of plain and no-break spaces; a line break between two Chinese
# characters stood for nothing, one beside ASCII for a space. iconv -c
# drops what GB 2312 cannot hold and then exits with 1.
#
#   sh scripts/mkprose.sh > prose.gb
set -eu
PROSE=/usr/share/debian-reference/debian-reference.zh-cn.txt.gz
[ -f "$PROSE" ] || {
  echo "mkprose: $PROSE is missing (sh scripts/deps.sh bench installs it)" >&2
  exit 1
}
zcat "$PROSE" | sed 's/\xc2\xa0/ /g' | LC_ALL=C awk '
  function flush() { if (para != "") print para; para = "" }
  /^[ \t\r]*$/ { flush(); next }
  { sub(/^[ \t]+/, ""); sub(/[ \t\r]+$/, "")
    if (para == "") para = $0
    else if (substr(para, length(para)) ~ /[ -~]/ || substr($0, 1, 1) ~ /[ -~]/)
      para = para " " $0
    else para = para $0 }
  END { flush() }' |
  { iconv -c -f utf-8 -t gb2312 || [ $? -eq 1 ]; }
