#!/usr/bin/env bash
# Builds the Debian package build-deb/knotweave_<version>_amd64.deb and checks it:
#   1. installs the Debian tools it needs (dpkg-dev for dpkg-shlibdeps, lintian, appstream, man-db,
#      desktop-file-utils),
#   2. builds the programs through scripts/setup.sh in build-deb/ (or $KW_DEB_BUILD_DIR): a release
#      build with Debian's hardening flags (dpkg-buildflags), without tests and benchmarks,
#   3. makes the package with CPack's DEB generator from cmake --install's layout,
#   4. runs lintian on it, and appstreamcli validate on its AppStream metadata,
#   5. unpacks it into a scratch root and runs the programs from there (tests/packaging/package_test.sh).
# Exits non-zero when any step fails, lintian reports an error or the metadata does not validate.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_DEB_BUILD_DIR:-$root/build-deb}
sqlite_dir=${KW_SQLITE_DIR:-$root/deps/sqlite-3.53.2}
tools=(dpkg-dev lintian appstream man-db file desktop-file-utils)

say() { printf 'package: %s\n' "$*"; }
die() { printf 'package: error: %s\n' "$*" >&2; exit 1; }
as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    say "installing Debian packages: ${missing[*]}"
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
        || die "apt-get could not install: ${missing[*]}"
fi

# The build's own packages, the SQLite sources and the build, as scripts/setup.sh makes them, in a
# build directory of its own: release, Debian's hardening flags (read by CMake's first configure from
# CFLAGS, CXXFLAGS and LDFLAGS), no tests, benchmarks or debug information.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS
KW_BUILD_DIR=$build KW_SQLITE_DIR=$sqlite_dir \
    KW_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKW_BUILD_BENCH=OFF -DKW_HEADER_CHECK=OFF -DKW_DEBUG_INFO=OFF" \
    bash "$root/scripts/setup.sh"

say "making the package"
rm -f "$build"/knotweave_*.deb
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log"; die "cpack failed"; }
deb=$(ls "$build"/knotweave_*_amd64.deb)
say "built $deb"
dpkg-deb -I "$deb" | sed -n '/Package:/,$p'

say "lintian"
lintian --info --display-info --pedantic "$deb" | tee "$build/lintian.log" || true
grep -q '^E: ' "$build/lintian.log" && die "lintian reports errors"

say "appstreamcli validate"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg -x "$deb" "$tmp/root"
appstreamcli validate --no-net --pedantic "$tmp/root/usr/share/metainfo/"*.metainfo.xml

say "running the package from a scratch root"
bash "$root/tests/packaging/package_test.sh" --deb "$deb"
say "done: $deb"
