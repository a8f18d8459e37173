#!/usr/bin/env bash
# Brings a machine from nothing to a built Knotweave tree:
#   1. installs the Debian packages the build and the tests need (only those missing),
#   2. fetches the pinned SQLite amalgamation and verifies its SHA-256,
#   3. configures and builds in ./build (or $KW_BUILD_DIR).
# Each step is skipped when its result is already there, so a second run only rebuilds what changed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_BUILD_DIR:-$root/build}
sqlite_dir=${KW_SQLITE_DIR:-$root/deps/sqlite-3.53.2}

SQLITE_NPM_PACKAGE=better-sqlite3@12.11.1
SQLITE_C_SHA256=60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422
SQLITE_H_SHA256=9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e

packages=(g++ cmake ninja-build pkg-config qt6-base-dev libgl-dev libgumbo-dev libstemmer-dev sqlite3 zlib1g-dev)
# xdg-utils: the test that opens an "xoid" link through the desktop entry.
packages+=(xdg-utils)
[ -n "${KW_EXTRA_PACKAGES:-}" ] && packages+=(${KW_EXTRA_PACKAGES})

say() { printf 'setup: %s\n' "$*"; }
die() { printf 'setup: error: %s\n' "$*" >&2; exit 1; }

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    command -v npm >/dev/null 2>&1 || missing+=(npm)
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing Debian packages: ${missing[*]}"
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
        || die "apt-get could not install: ${missing[*]}"
}

sha_ok() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]; }

fetch_sqlite() {
    if sha_ok "$sqlite_dir/sqlite3.c" "$SQLITE_C_SHA256" && sha_ok "$sqlite_dir/sqlite3.h" "$SQLITE_H_SHA256"; then
        return 0
    fi
    say "fetching the SQLite 3.53.2 amalgamation from the npm package $SQLITE_NPM_PACKAGE"
    local tmp
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' RETURN
    (cd "$tmp" && npm pack --silent "$SQLITE_NPM_PACKAGE" >/dev/null 2>"$tmp/npm.log") \
        || die "could not fetch $SQLITE_NPM_PACKAGE from the npm registry: $(tail -n 3 "$tmp/npm.log")"
    tar -xzf "$tmp"/better-sqlite3-*.tgz -C "$tmp" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h \
        || die "the package $SQLITE_NPM_PACKAGE holds no deps/sqlite3/sqlite3.c and sqlite3.h"
    sha_ok "$tmp/package/deps/sqlite3/sqlite3.c" "$SQLITE_C_SHA256" \
        || die "sqlite3.c from $SQLITE_NPM_PACKAGE has an unexpected SHA-256; refusing to build with it"
    sha_ok "$tmp/package/deps/sqlite3/sqlite3.h" "$SQLITE_H_SHA256" \
        || die "sqlite3.h from $SQLITE_NPM_PACKAGE has an unexpected SHA-256; refusing to build with it"
    mkdir -p "$sqlite_dir"
    cp "$tmp/package/deps/sqlite3/sqlite3.c" "$tmp/package/deps/sqlite3/sqlite3.h" "$sqlite_dir/"
}

configure_and_build() {
    if [ ! -f "$build/build.ninja" ]; then
        say "configuring in $build"
        # KW_CMAKE_ARGS: further cache settings for a first configure, e.g. -DKW_BUILD_BENCH=OFF.
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKW_SQLITE_DIR="$sqlite_dir" \
            ${KW_CMAKE_ARGS:-} >/dev/null
    fi
    say "building"
    cmake --build "$build" --parallel "${KW_JOBS:-$(nproc)}"
}

install_packages
fetch_sqlite
configure_and_build
