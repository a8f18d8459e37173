#!/usr/bin/env bash
# Takes the screenshots of docs/using.md: the program under Xvfb on a repository made from the
# sample outline, driven with xdotool, captured with ImageMagick's import.
#   docs/images/using-outline.png   the sample outline with an item that is linked to and aliased
#   docs/images/using-search.png    the Search dock with a query and its hits
# Needs the built tree ($KW_BUILD_DIR, default ./build) and the Debian packages xvfb, xdotool and
# imagemagick, which it installs when they are missing. Nothing of the user's settings takes part.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_BUILD_DIR:-$root/build}
out=${1:-$root/docs/images}

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
missing=()
for p in xvfb xdotool imagemagick; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$out"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for ((i = 0; i < 100; i++)); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")

repo=$work/Notes.kwdb
kwtool=$build/tools/kwtool/kwtool
"$kwtool" new "$repo" >/dev/null
"$kwtool" import "$repo" "$root/scripts/sample/tour.kwdx" >/dev/null
"$kwtool" reindex "$repo" >/dev/null 2>&1
# The item the sample links to and makes an alias of: the first one "show" lists with "(alias of N)".
target=$("$kwtool" show "$repo" "$("$kwtool" list "$repo" | awk 'NR == 1 {print $1}')" |
    sed -n 's/.*(alias of \([0-9]*\)).*/\1/p' | head -n1)

"$build/Knotweave/Knotweave" "$repo" "-oid:$target" >"$work/kw.log" 2>&1 &
pids+=($!)
win=$(xdotool search --sync --name "Notes - Knotweave" | head -n1)
xdotool windowmove "$win" 0 0 windowsize "$win" 1280 800
# Each step waits until the window has drawn what it changed: two captures in a row that are the same.
settle() {
    local prev="" cur
    for ((i = 0; i < 50; i++)); do
        sleep 0.2
        cur=$(import -display "$DISPLAY" -window "$win" png:- | md5sum)
        [[ $cur == "$prev" ]] && return 0
        prev=$cur
    done
}
settle
# The "Referenced by" dock, from the docks' menu on the History dock's title bar.
xdotool mousemove --window "$win" 40 9 click 3
settle
xdotool key Down Down Down Return
settle
import -display "$DISPLAY" -window "$win" "$out/using-outline.png"

xdotool key --window "$win" ctrl+f
settle
xdotool type --delay 50 "repository"
xdotool key Return
settle
import -display "$DISPLAY" -window "$win" "$out/using-search.png"
echo "screenshots in $out: using-outline.png using-search.png"
