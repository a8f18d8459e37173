#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh), then shows the outline layer at work on a real file with
# kwtool: a new repository gets the sample outline (scripts/sample/tour.kwdx: titles, sub-items,
# links and an alias), which is listed, shown as a tree, asked for its referrers, searched,
# exported as HTML and checked.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
kw="$build/tools/kwtool/kwtool"
work="$build/tour"
mkdir -p "$work"
repo="$work/tour.kwdb"
rm -f "$repo" "$repo.index" "$repo.lock" "$work/tour.html"

step() { printf '\n$ kwtool %s\n' "$*"; "$kw" "$@"; }

step new "$repo"
oid=$("$kw" import "$repo" "$root/scripts/sample/tour.kwdx" | cut -f1)
printf '\n$ kwtool import %s scripts/sample/tour.kwdx\n%s\n' "$repo" "$oid"
step list "$repo"
step show "$repo" "$oid"
# The item that the links and the alias point at.
target=$("$kw" show "$repo" "$oid" | grep '^    1.3.1 ' | sed 's/.*{\([0-9]*\)}$/\1/')
step refs "$repo" "$target"
step search "$repo" "Einträge"
step export "$repo" "$oid" "$work/tour.html"
step check "$repo"
echo
echo "The HTML export is $work/tour.html; the repository is $repo (udbdump shows its raw tables)."
