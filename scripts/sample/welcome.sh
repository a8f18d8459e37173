#!/usr/bin/env bash
# Creates a new repository holding the welcome outline (welcome.kwdx beside this script: titles,
# formatted text, links and an alias) and prints the OID of that outline on stdout.
#
#   bash scripts/sample/welcome.sh REPO.kwdb
#
# The folder of REPO is made when missing. An existing REPO is refused (exit 1) and left as it is.
# A creation that fails half-way removes what it made, so the next attempt starts afresh.
# kwtool is taken from $KWTOOL, else from the build directory ($KW_BUILD_DIR, default build/);
# $KW_WELCOME_SAMPLE names another outline file to import instead of welcome.kwdx.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
kw=${KWTOOL:-${KW_BUILD_DIR:-$root/build}/tools/kwtool/kwtool}
sample=${KW_WELCOME_SAMPLE:-$here/welcome.kwdx}

die() { printf 'welcome: %s\n' "$*" >&2; exit 1; }

[ $# -eq 1 ] || { echo "Usage: welcome.sh REPO.kwdb" >&2; exit 2; }
repo=$1
case "$repo" in *.kwdb) ;; *) die "the repository name must end with .kwdb: $repo" ;; esac
[ -x "$kw" ] || die "kwtool is not built: $kw"
[ -e "$repo" ] && die "$repo exists already; it is left as it is"

mkdir -p "$(dirname "$repo")"
# Only files this run created are removed, and only when it did not get to the end.
created= finished=
cleanup() { [ -z "$created" ] || [ -n "$finished" ] || rm -f "$repo" "$repo.index"; }
trap cleanup EXIT

"$kw" new "$repo" >/dev/null || die "kwtool could not create $repo"
created=yes
listed=$("$kw" import "$repo" "$sample") || die "could not import $sample into $repo"
oid=$(printf '%s\n' "$listed" | head -n 1 | cut -f1)
case "$oid" in '' | *[!0-9]*) die "kwtool import printed no outline: $listed" ;; esac
"$kw" check "$repo" >/dev/null || die "the new repository $repo does not pass kwtool check"
finished=yes
printf '%s\n' "$oid"
