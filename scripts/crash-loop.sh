#!/usr/bin/env bash
# Kills a committing writer of the object layer at random moments and checks what it left.
#
#   scripts/crash-loop.sh [TRIALS]      (default 100)
#
# Each trial starts udb_crash_writer on a new file: it commits units of the object layer one after
# the other (objects with indexed names, queue slots, a map entry) and reports each unit it committed.
# After a random time between 0.05 and 2.5 seconds the writer is killed with SIGKILL. The file is then
# reopened: every reported unit must be stored whole, the unit in flight whole or not at all, nothing
# after it, and SQLite's "PRAGMA integrity_check" must print "ok". Prints k/TRIALS, the number of
# trials that held; exit code 0 only when all did. A failed trial's files are kept and named.
#
# Environment: KW_BUILD_DIR (default ./build) or KW_CRASH_WRITER (the helper program itself).
set -euo pipefail

trials=${1:-100}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_BUILD_DIR:-$root/build}
writer=${KW_CRASH_WRITER:-$build/tests/Udb/udb_crash_writer}

die() { printf 'crash-loop: error: %s\n' "$*" >&2; exit 2; }
[[ "$trials" =~ ^[0-9]+$ && "$trials" -gt 0 ]] || die "TRIALS must be a positive number, not '$trials'"
[ -x "$writer" ] || die "the helper $writer is not built (cmake --build build --target udb_crash_writer)"
command -v sqlite3 >/dev/null 2>&1 || die "the sqlite3 program is missing (scripts/setup.sh installs it)"

work=$(mktemp -d "${TMPDIR:-/tmp}/crash-loop.XXXXXX")
kept=0
cleanup() { [ "$kept" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

good=0
for ((t = 1; t <= trials; t++)); do
    dir=$work/trial-$t
    mkdir -p "$dir"
    file=$dir/crash.kwdb
    "$writer" objects "$file" >"$dir/writer.out" 2>"$dir/writer.err" &
    pid=$!
    delay=$((50 + RANDOM % 2451))
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    # Units are committed in order, so the number of reports is the last reported unit.
    reported=$(grep -c '^committed ' "$dir/writer.out" || true)
    verdict=$("$writer" check "$file" "$reported" 2>&1) && checked=0 || checked=$?
    integrity=$(sqlite3 -batch "$file" "PRAGMA integrity_check" 2>&1 || true)
    if [ "$checked" = 0 ] && [ "$integrity" = ok ]; then
        good=$((good + 1))
        rm -rf "$dir"
    else
        kept=1
        printf 'trial %d (killed after %d ms, %d units reported): %s; integrity_check: %s; files kept in %s\n' \
            "$t" "$delay" "$reported" "$verdict" "$integrity" "$dir" >&2
    fi
done
printf '%d/%d\n' "$good" "$trials"
[ "$good" = "$trials" ]
