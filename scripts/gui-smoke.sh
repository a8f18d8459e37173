#!/usr/bin/env bash
# Drives the installed Knotweave in a real X display, as a person would, and checks what it stored:
#   1. brings the build up to date, installs it into a scratch prefix (build/smoke-prefix) and
#      starts a private Xvfb;
#   2. starts the program on a new repository, creates an outline (Ctrl+N), types items with
#      Return, Tab, Shift+Tab, bold and italic text, and makes a title (Ctrl+T);
#   3. searches (Ctrl+F, the Search dock) and follows the hit with a double-click;
#   4. copies the hit's reference, pastes it as a link (Ctrl+Shift+V) and follows the link with
#      Ctrl+click;
#   5. quits with Ctrl+Q while an edit is open, reads the repository with kwtool, starts the program
#      again, shows the outline and quits;
#   6. starts the main job (scripts/run.sh) on a new home and sees the welcome outline.
# Screenshots go to build/gui-smoke/ (or $KW_SMOKE_DIR). Every step waits by polling with a time-out
# ($KW_SMOKE_TIMEOUT seconds, default 60), never for a fixed time. Nothing of the user's is touched:
# HOME and the XDG folders point into a temporary directory. Exits 1 with the reason on a failure.
#
# $KW_SMOKE_PREFIX: run the program installed there (e.g. /usr) instead of installing the build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_BUILD_DIR:-$root/build}
shots=${KW_SMOKE_DIR:-$build/gui-smoke}
limit=${KW_SMOKE_TIMEOUT:-60}
kw=${KWTOOL:-$build/tools/kwtool/kwtool}

say() { printf 'gui-smoke: %s\n' "$*"; }
checks=0
pass() {
    checks=$((checks + 1))
    say "ok: $*"
}

# ---- tools and the installed program ----------------------------------------------------------
for t in Xvfb xdotool import; do
    command -v "$t" >/dev/null || { say "FAILED: $t is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
# ImageMagick's own convert (a wrapper of the same name may stand earlier in PATH).
magick=/usr/bin/convert
[ -x "$magick" ] || magick=$(command -v convert) || { say "FAILED: ImageMagick's convert is missing" >&2; exit 1; }
[ -x "$kw" ] || { say "FAILED: kwtool is not built: $kw (run scripts/setup.sh)" >&2; exit 1; }

if [ -n "${KW_SMOKE_PREFIX:-}" ]; then
    prefix=$KW_SMOKE_PREFIX
else
    prefix=$build/smoke-prefix
    [ -f "$build/build.ninja" ] || [ -f "$build/Makefile" ] || { say "FAILED: no build in $build" >&2; exit 1; }
    # Up to date first (nothing to do after scripts/test.sh or setup.sh), so the run sees the sources.
    cmake --build "$build" --parallel "${KW_JOBS:-$(nproc)}" >"$build/smoke-build.log" 2>&1 \
        || { say "FAILED: the build (see $build/smoke-build.log)" >&2; exit 1; }
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" >"$build/smoke-install.log" 2>&1 \
        || { say "FAILED: cmake --install into $prefix (see $build/smoke-install.log)" >&2; exit 1; }
fi
app="$prefix/bin/Knotweave"
[ -x "$app" ] || { say "FAILED: no installed program at $app" >&2; exit 1; }

# ---- a private home, display and clean-up -------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/kw-gui-smoke.XXXXXX")
rm -rf "$shots"
mkdir -p "$shots" "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS KW_NON_NATIVE_DIALOGS
export QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 QT_ACCESSIBILITY=0
export QT_LOGGING_RULES='qt.qpa.*=false'

xvfb_pid= app_pid= run_pid= win=
# The logs of this run: the program's output, Xvfb's, and the program's own log file (beside the
# installed executable, or in the per-user data folder where that cannot be written).
collect_logs() {
    cp "$work"/*.log "$shots/" 2>/dev/null || true
    [ ! -f "$prefix/bin/Knotweave.log" ] || cp "$prefix/bin/Knotweave.log" "$shots/Knotweave.log" 2>/dev/null || true
    find "$work/data" -name Knotweave.log -exec cp {} "$shots/Knotweave-data.log" \; 2>/dev/null || true
}
cleanup() {
    local rc=$?
    trap - EXIT
    [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
    [ -z "$run_pid" ] || kill "$run_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || wait "$xvfb_pid" 2>/dev/null || true
    collect_logs
    rm -rf "$work"
    exit "$rc"
}
trap cleanup EXIT

fail() {
    say "FAILED: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then timeout 20 import -window root "$shots/failure.png" 2>/dev/null || true; fi
    collect_logs
    for l in "$shots"/*.log; do
        [ -s "$l" ] || continue
        say "--- last lines of $(basename "$l"):" >&2
        tail -n 15 "$l" >&2
    done
    say "screenshots and logs: $shots" >&2
    exit 1
}

alive() { [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; }

# poll SECONDS WHAT COMMAND...: polls COMMAND until it succeeds (0) or SECONDS have passed (1);
# fails at once when the program has ended meanwhile.
poll() {
    local end=$((SECONDS + $1)) what=$2
    shift 2
    until "$@"; do
        [ -z "$app_pid" ] || alive || fail "the program ended while waiting for $what"
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.2
    done
}
# wait_for WHAT COMMAND...: polls COMMAND until it succeeds; fails after the time-out ($secs when
# set for the call, else the general one).
wait_for() {
    local s=${secs:-$limit}
    poll "$s" "$@" || fail "no $1 after ${s}s"
}

# The id of the visible top-level window named exactly $1, in $found.
found=
visible() {
    found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [ -n "$found" ]
}
gone() { ! visible "$1"; }

# Screenshot of the main window into $work/probe.png; box COLOUR then sets $box to "W H X Y" of the
# smallest rectangle holding every pixel of that exact colour (window coordinates).
box=
probe() { timeout "$limit" import -window "$win" "$work/probe.png" 2>/dev/null; }
has_colour() {
    local g
    probe || return 1
    g=$("$magick" "$work/probe.png" -alpha off -fill black +opaque "$1" -fill white -opaque "$1" \
        -format '%@' info: 2>/dev/null) || return 1
    # An image without the colour trims to nothing (0x0 or 1x1 at the corner).
    case "$g" in 0x0* | 1x1+* | '') return 1 ;; esac
    box=$(printf '%s' "$g" | sed 's/[x+]/ /g')
}
# The same rectangle twice in a row: the window has stopped changing there.
steady_colour() {
    has_colour "$1" || return 1
    local first=$box
    has_colour "$1" && [ "$box" = "$first" ]
}

# The highlighted areas wider than 300 px, one "W H X Y" per line from the top: a selected row of
# the search results, and the frame of the current row of an outline tree that has the focus.
highlight='#308CC6'
wide_highlights() {
    probe || return 1
    "$magick" "$work/probe.png" -alpha off -fill black +opaque "$highlight" -fill white -opaque "$highlight" \
        -define connected-components:verbose=true -connected-components 8 null: 2>/dev/null \
        | awk '/255,255,255\)$/ { split($2, g, /[x+]/); if (g[1] > 300) print g[1], g[2], g[3], g[4] }' \
        | sort -n -k4
}
# After a search hit was followed: its row is selected and the outline tree below has the focus on
# the hit's row, whose top is then kept in $target_y.
target_y=
hit_followed() {
    local rows
    rows=$(wide_highlights) || return 1
    [ "$(printf '%s\n' "$rows" | grep -c .)" -ge 2 ] || return 1
    target_y=$(printf '%s\n' "$rows" | tail -n 1 | cut -d' ' -f4)
}
# After a link to the hit's item was followed: the tree's current row is that item again.
at_target() { wide_highlights | awk -v y="$target_y" '$4 == y { f = 1 } END { exit !f }'; }

shot() {
    timeout "$limit" import -window "$win" "$shots/$1.png" || fail "could not take the screenshot $1"
    say "screenshot $shots/$1.png"
}

# xdotool, bounded: a --sync that never sees its event must not hang the run.
xdo() { timeout "$limit" xdotool "$@" || fail "xdotool $* failed or timed out"; }
# Gives the X input focus to a window (there is no window manager to do it).
focus() { xdo windowfocus --sync "$1"; }
keys() { xdo key --delay 60 "$@"; }
typed() { xdo type --delay 40 "$1"; }
click_at() { xdo mousemove --window "$win" "$1" "$2" click 1; }

# Starts the program with the given arguments and waits for its window titled $1.
start_app() {
    local title=$1 log=$2
    shift 2
    "$app" "$@" >"$work/$log" 2>&1 &
    app_pid=$!
    wait_for "window \"$title\"" visible "$title"
    win=$found
    # A size that fits every dock; without a window manager the window keeps its first size.
    xdo windowsize --sync "$win" 1000 680
    focus "$win"
}

# Waits until the program has ended, with exit code 0.
wait_exit() {
    local end=$((SECONDS + limit)) rc=0
    while kill -0 "$app_pid" 2>/dev/null; do
        [ "$SECONDS" -lt "$end" ] || fail "the program did not end within ${limit}s after $1"
        sleep 0.2
    done
    wait "$app_pid" || rc=$?
    app_pid=
    [ "$rc" -eq 0 ] || fail "the program ended with exit code $rc after $1"
}

# Answers the search's question to build an empty or old index, until the hit is listed.
search_settled() {
    if visible "Knotweave Search"; then
        focus "$found"
        keys Return
        wait_for "the index question to close" gone "Knotweave Search"
        return 1
    fi
    visible "Knotweave Index" && return 1
    has_colour "$hit_icon"
}

# ---- the display --------------------------------------------------------------------------------
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
display_ready() { [ -s "$work/display" ] && xdpyinfo_ok; }
xdpyinfo_ok() { DISPLAY=":$(head -n 1 "$work/display")" xdotool getmouselocation >/dev/null 2>&1; }
wait_for "X display from Xvfb" display_ready
export DISPLAY=":$(head -n 1 "$work/display")"
say "Xvfb on $DISPLAY; program $app"

# Colours the steps look for: a link's background, the item icon of a search hit, a title row.
link_bg='#CCFFFF'
hit_icon='#26848C'
title_bg='#E0F9CE'

# ---- 1: type an outline -------------------------------------------------------------------------
repo="$work/smoke.kwdb"
start_app "smoke - Knotweave" knotweave-1.log "$repo"
pass "the program started on a new repository"
click_at 60 300 # the History list
keys ctrl+n
wait_for "\"New Outline\" dialog" visible "New Outline"
focus "$found"
typed "Smoke notes"
keys Return
wait_for "the \"New Outline\" dialog to close" gone "New Outline"
focus "$win"
wait_for "the first item of the new outline" has_colour '#FFFEE1'
typed "Alpha target item"
keys Return Tab
typed "Beta child item"
keys Return shift+Tab
typed "Gamma item points to "
pass "outline typed"

# ---- 2: search and follow the hit ---------------------------------------------------------------
keys ctrl+f
typed "alpha"
keys Return
wait_for "a search hit" search_settled
read -r _ ih ix iy <<<"$box"
focus "$win"
shot search
hit_y=$((iy + ih / 2))
double_click_hit() { xdo mousemove --window "$win" $((ix + 60)) "$hit_y" click --repeat 2 --delay 80 1; }
double_click_hit
# A machine that stalls between the two clicks turns them into two single clicks: once more then.
if ! poll 10 "the hit shown in the outline" hit_followed; then
    say "the double-click on the hit was not taken; once more"
    double_click_hit
    wait_for "the hit shown in the outline" hit_followed
fi
keys ctrl+End
typed " (found)"
pass "search hit listed and double-clicked"

# ---- 3: a link by Paste Special, followed by Ctrl+click -----------------------------------------
# A single click on the hit row, far from the double-click, makes it current for Copy.
click_at $((ix + 400)) "$hit_y"
keys ctrl+c
click_at 940 640 # below the rows of the outline
keys End ctrl+End ctrl+shift+v
typed " and more"
keys Return ctrl+b
typed "Delta bold"
keys ctrl+b
typed " "
keys ctrl+i
typed "italic"
keys ctrl+i
typed " plain"
wait_for "the link in the text" steady_colour "$link_bg"
read -r lw lh lx ly <<<"$box"
ctrl_click_link() {
    xdo mousemove --window "$win" $((lx + (lw < 30 ? lw / 2 : 15))) $((ly + lh / 2)) keydown ctrl click 1 keyup ctrl
}
ctrl_click_link
if ! poll 10 "the link's target" at_target; then
    say "the Ctrl+click on the link was not taken; once more"
    ctrl_click_link
    wait_for "the link's target, the first item" at_target
fi
keys ctrl+End
typed " (linked)"
pass "link pasted and Ctrl+clicked"
# Set Title reads the item anew (the caret goes to its start), so it comes last.
keys ctrl+t
wait_for "the title row" has_colour "$title_bg"
wait_for "the window to settle" steady_colour "$link_bg"
shot outline

# ---- 4: quit with an edit open, read the repository, start again --------------------------------
keys ctrl+q
wait_exit "Ctrl+Q"
pass "Ctrl+Q closed the program"
[ ! -e "$repo.lock" ] || fail "the lock file $repo.lock is left behind"
outline=$("$kw" list "$repo" | awk -F'\t' '$2 ~ /Smoke notes$/ { print $1 }')
[ -n "$outline" ] || fail "kwtool list shows no outline \"Smoke notes\": $("$kw" list "$repo" 2>&1)"
"$kw" show "$repo" "$outline" >"$work/show.txt" 2>&1 || fail "kwtool show failed: $(cat "$work/show.txt")"
expect_line() {
    grep -qE "$1" "$work/show.txt" || fail "kwtool show lacks $2; it printed:
$(cat "$work/show.txt")"
}
expect_line '^1 = Alpha target item \(found\) \(linked\)  \{[0-9]+\}$' "the title reached by search and by the link"
expect_line '^  1\.1 Beta child item  \{[0-9]+\}$' "the indented item"
expect_line '^2 Gamma item points to 1 Alpha target item \(found\) \(linked\) and more  \{[0-9]+\}$' \
    "the item with the link"
expect_line '^3 Delta bold italic plain  \{[0-9]+\}$' "the formatted item"
pass "kwtool reads every typed word, the title, the indent and the link"
"$kw" export "$repo" "$outline" "$work/smoke.html" >/dev/null || fail "kwtool export failed"
grep -qiE '<(b|strong)>Delta bold</(b|strong)>|font-weight:[ ]*(bold|[6-9]00)[^>]*>Delta bold<' "$work/smoke.html" \
    || fail "the HTML export shows no bold \"Delta bold\""
grep -qiE '<(i|em)>italic</(i|em)>|font-style:[ ]*italic[^>]*>italic<' "$work/smoke.html" \
    || fail "the HTML export shows no italic \"italic\""
pass "bold and italic are stored"
"$kw" check "$repo" >"$work/check.txt" 2>&1 || fail "kwtool check: $(cat "$work/check.txt")"
pass "kwtool check finds the repository sound"

start_app "smoke - Knotweave" knotweave-2.log "$repo"
click_at 60 300
keys Home ctrl+o
wait_for "the outline after the restart" has_colour "$title_bg"
wait_for "the link after the restart" steady_colour "$link_bg"
shot restart
keys ctrl+q
wait_exit "Ctrl+Q after the restart"
"$kw" show "$repo" "$outline" | grep -q 'Alpha target item (found) (linked)' || fail "the text is gone after the restart"
pass "the restarted program shows the outline and keeps it"

# ---- 5: the main job on a new home --------------------------------------------------------------
KW_BUILD_DIR="$build" bash "$root/scripts/run.sh" >"$work/run.log" 2>&1 &
run_pid=$!
app_pid=$run_pid
# The main job runs the set-up first (a build that is up to date takes seconds, one that is not longer).
secs=$((limit > 300 ? limit : 300)) wait_for "the main job's window \"Notes - Knotweave\"" visible "Notes - Knotweave"
win=$found
xdo windowsize --sync "$win" 1000 680
focus "$win"
wait_for "the welcome outline" has_colour "$title_bg"
wait_for "the welcome outline's links" steady_colour "$link_bg"
shot welcome
[ -f "$HOME/Knotweave/Notes.kwdb" ] || fail "the main job made no ~/Knotweave/Notes.kwdb"
keys ctrl+q
wait_exit "Ctrl+Q in the main job"
run_pid=
"$kw" list "$HOME/Knotweave/Notes.kwdb" | grep -q 'START Welcome to Knotweave' || fail "no welcome outline in Notes.kwdb"
pass "the main job opened ~/Knotweave/Notes.kwdb with the welcome outline"

# What the program logged that points at a fault elsewhere is shown, without failing the run.
if [ -f "$prefix/bin/Knotweave.log" ]; then
    grep -E 'Ambiguous|ASSERT|QObject::connect|Database Error|Generic Error|Invalid Reference' \
        "$prefix/bin/Knotweave.log" | sort | uniq -c | sed 's/^/gui-smoke: note: the program logged: /' || true
fi
say "$checks passed, 0 failed"
