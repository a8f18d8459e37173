#!/usr/bin/env bash
# An "xoid" link opened on the desktop: the program's desktop entry, registered in a scratch
# XDG_DATA_HOME as the handler of x-scheme-handler/xoid (xdg-mime default, as a user's "always
# open with" does), lets xdg-open start the program with the URL, and that start hands the object
# request to the running instance, which shows the object.
#
# Under Xvfb, twice: first with the test host (the program's start-up with a main window that
# prints "show PATH OID" for every object it is asked to show), which proves that the object
# arrived; then with the program itself, whose second start must hand over and end with 0 while
# the first keeps running. With KW_SCREENSHOT_DIR set, a screenshot of the program after the link
# is kept there.
#
# Usage: xdg_open_test.sh DESKTOP_FILE TEST_HOST KNOTWEAVE KWTOOL SAMPLE.kwdx
# Exit code 77 (skipped) when xdg-utils or Xvfb are missing.
set -euo pipefail
desktop=$(realpath "$1") host=$(realpath "$2") program=$(realpath "$3") kwtool=$(realpath "$4") sample=$(realpath "$5")
for tool in xdg-open xdg-mime Xvfb; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(realpath "$(mktemp -d)")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { printf 'FAIL: %s\n' "$*"; for f in "$work"/*.out "$work"/*.err; do [[ -s $f ]] && { echo "--- $f"; cat "$f"; }; done; exit 1; }
checks=0
ok() { checks=$((checks + 1)); }
# Waits up to 30 s until file $1 holds ${3:-1} lines that equal $2.
wait_line() {
    local i
    for ((i = 0; i < 300; i++)); do
        (($(grep -cxF "$2" "$1" 2>/dev/null) >= ${3:-1})) && return 0
        sleep 0.1
    done
    return 1
}

# A scratch desktop session of its own; none of the user's settings or handlers take part.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
export XDG_CONFIG_DIRS=$work/etc-xdg XDG_DATA_DIRS=$work/share:/usr/share
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_DIRS" "$work/share"
chmod 700 "$XDG_RUNTIME_DIR"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID MATE_DESKTOP_SESSION_ID BROWSER
export QT_QPA_PLATFORM=xcb

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
pids+=($!)
for ((i = 0; i < 100; i++)); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 "$work/display")

repo=$work/notes.kwdb
"$kwtool" new "$repo" >/dev/null
"$kwtool" import "$repo" "$sample" >/dev/null
outline=$("$kwtool" list "$repo" | awk 'NR == 1 {print $1}')
[[ $outline =~ ^[0-9]+$ ]] || fail "no outline in the sample repository"

# Registers the desktop entry with its Exec line pointing at $1, as the handler of xoid links.
register() {
    sed "s|^Exec=Knotweave |Exec=$1 |" "$desktop" >"$XDG_DATA_HOME/applications/knotweave.desktop"
    grep -q "^Exec=$1 %u$" "$XDG_DATA_HOME/applications/knotweave.desktop" || fail "the desktop entry has no 'Exec=Knotweave %u'"
    xdg-mime default knotweave.desktop x-scheme-handler/xoid
    [[ $(xdg-mime query default x-scheme-handler/xoid) == knotweave.desktop ]] || fail "xdg-mime did not take the handler"
}
grep -q '^MimeType=.*x-scheme-handler/xoid;' "$desktop" || fail "the desktop entry does not declare x-scheme-handler/xoid"; ok

# 1. The test host: the object reaches the running instance.
register "$host"
"$host" "$repo" >"$work/host.out" 2>"$work/host.err" &
pids+=($!)
wait_line "$work/host.out" "window $repo" || fail "the first instance did not open $repo"
uuid=$(sed -n 's/^\[%7B\(.*\)%7D\]$/\1/p' "$XDG_CONFIG_HOME/Orvandel/UdbDatabaseRegistry.conf" | head -n1)
[[ -n $uuid ]] || fail "the repository is not in the database registry"
url="xoid://$outline@$uuid"
timeout 60 xdg-open "$url" >"$work/open1.out" 2>"$work/open1.err" || fail "xdg-open $url ended with $?"; ok
wait_line "$work/host.out" "show $repo $outline" || fail "the running instance was not asked to show $outline"; ok
[[ $(grep -c '^window ' "$work/host.out") == 1 ]] || fail "a second window was opened"; ok
# A link with the identifier and text query, as copied from an item, works the same.
timeout 60 xdg-open "xoid://$outline@$uuid?id=T1;txt=Hello%20there" >"$work/open2.out" 2>"$work/open2.err" \
    || fail "xdg-open with a query ended with $?"
wait_line "$work/host.out" "show $repo $outline" 2 || fail "the link with a query did not arrive"; ok
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true

# 2. The program itself: the second start hands over and ends, the first keeps running.
register "$program"
"$program" "$repo" >"$work/program.out" 2>"$work/program.err" &
kw=$!
pids+=($kw)
for ((i = 0; i < 300; i++)); do [[ -e $repo.lock ]] && [[ -S $XDG_RUNTIME_DIR/Knotweave-$(id -u).sock ]] && break; sleep 0.1; done
[[ -S $XDG_RUNTIME_DIR/Knotweave-$(id -u).sock ]] || fail "the program does not serve its socket"
timeout 60 xdg-open "$url" >"$work/open3.out" 2>"$work/open3.err" || fail "xdg-open of the program ended with $?"; ok
kill -0 "$kw" 2>/dev/null || fail "the first instance ended"; ok
if [[ -n ${KW_SCREENSHOT_DIR:-} ]] && command -v import >/dev/null; then
    sleep 1 # let the window draw the object it was asked to show
    import -display "$DISPLAY" -window root "$KW_SCREENSHOT_DIR/xoid-link.png"
fi

echo "$checks passed, 0 failed"
