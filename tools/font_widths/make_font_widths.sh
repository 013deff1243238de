#!/bin/sh
# Measures the welcome dialog's font under Wine and writes cepack's width
# table. Run from the top of the tree after `make`, when the dialog's font
# changes or cepack needs more code pages; commit the result.
#   tools/font_widths/make_font_widths.sh [OUT]
set -e
out=${1:-tools/cepack/package/dialog_font_widths.cpp}
prefix=${WINEPREFIX:-$(pwd)/build/font-widths-prefix}
mkdir -p "$prefix"
WINEPREFIX=$prefix WINEDEBUG=-all LANG=en_US.UTF-8 xvfb-run -a wine out/win32/measure_font_widths.exe | tr -d '\r' > "$out.tmp"
mv "$out.tmp" "$out"
echo "wrote $out"
