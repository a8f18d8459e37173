#!/bin/bash
# Runs every .html file under DIR (default /usr/share/doc) through the rich-text round trip: HTML
# import, bml write, bml read, bml write again, and prints the table of faults (files, write
# failures, read failures, text lost outside tables, not stable after the second round).
# Not part of CTest: the corpus differs between machines. Needs a build (scripts/setup.sh).
# Usage: scripts/html-corpus.sh [DIR] [-v]   (-v names the file of every fault)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-/usr/share/doc}"
shift || true
tool="${KW_BUILD_DIR:-$root/build}/tools/htmlcorpus/htmlcorpus"
[ -x "$tool" ] || { echo "html-corpus: $tool not built; run scripts/setup.sh or cmake --build build" >&2; exit 2; }
[ -d "$dir" ] || { echo "html-corpus: no directory $dir" >&2; exit 2; }
mapfile -d '' files < <(find "$dir" -name '*.html' \( -type f -o -xtype f \) -print0 | sort -z)
if [ "${#files[@]}" -eq 0 ]; then echo "html-corpus: no .html files under $dir" >&2; exit 2; fi
QT_QPA_PLATFORM=offscreen "$tool" "$@" "${files[@]}"
