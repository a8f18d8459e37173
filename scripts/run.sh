#!/usr/bin/env bash
# The main job. Sets everything up (scripts/setup.sh), then starts Knotweave on the default
# repository ~/Knotweave/Notes.kwdb. The first time, that repository is created with a welcome
# outline (scripts/sample/welcome.kwdx: titles, formatted text, links and an alias), which the
# window then shows. Further arguments go to the program.
#
# Without a display ($DISPLAY and $WAYLAND_DISPLAY both empty) the window cannot open; the script
# says so and shows the outline layer at work with kwtool instead: a new repository gets the sample
# outline scripts/sample/tour.kwdx, which is listed, shown as a tree, asked for its referrers,
# searched, exported as HTML and checked.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
kw="$build/tools/kwtool/kwtool"
app="$build/Knotweave/Knotweave"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    repo="$HOME/Knotweave/Notes.kwdb"
    args=("$repo")
    if [ ! -e "$repo" ]; then
        oid=$(KWTOOL="$kw" bash "$root/scripts/sample/welcome.sh" "$repo")
        echo "run: created $repo with the welcome outline"
        # The first window shows the welcome outline; later starts open the repository as it is.
        args+=("-oid:$oid")
    fi
    echo "run: starting $app $repo"
    exec "$app" "${args[@]}" "$@"
fi

echo "run: no display (\$DISPLAY and \$WAYLAND_DISPLAY are empty), so Knotweave cannot open its window."
echo "run: showing the outline engine with kwtool instead; with a display this script starts the program."

# kwtool needs no window; a private runtime directory keeps Qt from warning about a missing one.
[ -n "${XDG_RUNTIME_DIR:-}" ] || { export XDG_RUNTIME_DIR=$(mktemp -d); chmod 700 "$XDG_RUNTIME_DIR"; }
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
