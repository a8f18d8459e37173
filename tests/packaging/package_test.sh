#!/usr/bin/env bash
# The Debian package as a user gets it: its name, its control fields, the files it holds, and the
# programs run from a scratch root it is unpacked into (dpkg -x): kwtool --help, kwtool on a new
# repository, and Knotweave (offscreen) on that repository, which ends after its start with exit
# code 0 once its window has opened the repository. The manual pages are read with man -l.
#
# Usage: package_test.sh --build BUILD_DIR   builds the package from the build tree with cpack first
#        package_test.sh --deb FILE.deb      tests a package made elsewhere (scripts/package.sh)
# Exit code 77 (skipped) when the Debian tools that building the package needs are missing.
set -euo pipefail

work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
fail() { printf 'FAIL: %s\n' "$*"; exit 1; }
checks=0
ok() { checks=$((checks + 1)); }

case ${1:-} in
    --build)
        build=$(realpath "$2")
        for tool in cpack dpkg-deb dpkg-shlibdeps; do
            command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
        done
        cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 \
            || { cat "$work/cpack.log"; fail "cpack could not build the package"; }
        deb=$(ls "$work"/out/*.deb)
        ;;
    --deb) deb=$(realpath "$2") ;;
    *) echo "usage: $0 --build BUILD_DIR | --deb FILE.deb" >&2; exit 2 ;;
esac

# Name and control fields.
version=$(dpkg-deb -f "$deb" Version)
[[ $(basename "$deb") == "knotweave_${version}_amd64.deb" ]] || fail "package file named $(basename "$deb")"; ok
[[ $(dpkg-deb -f "$deb" Package) == knotweave ]] || fail "package name"; ok
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libstemmer0d qt6-qpa-plugins; do
    [[ $depends == *"$dep"* ]] || fail "Depends lacks $dep: $depends"; ok
done

# The files.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/Knotweave /usr/bin/knotweave /usr/bin/kwtool /usr/bin/udbdump \
    /usr/share/applications/knotweave.desktop /usr/share/mime/packages/knotweave.xml \
    /usr/share/icons/hicolor/16x16/apps/knotweave.png /usr/share/icons/hicolor/128x128/apps/knotweave.png \
    /usr/share/man/man1/knotweave.1.gz /usr/share/man/man1/Knotweave.1.gz /usr/share/man/man1/kwtool.1.gz \
    /usr/share/man/man1/udbdump.1.gz /usr/share/bash-completion/completions/kwtool \
    /usr/share/metainfo/org.orvandel.knotweave.metainfo.xml /usr/share/doc/knotweave/copyright \
    /usr/share/doc/knotweave/changelog.gz; do
    grep -qx "$f" "$work/contents" || fail "the package lacks $f"; ok
done
! grep -q '^/usr/lib\|^/usr/include\|/tst_\|kw_apphost' "$work/contents" || fail "the package holds test or build files"; ok

# Unpacked into a scratch root, the programs run from there.
root=$work/root
dpkg -x "$deb" "$root"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
"$root/usr/bin/kwtool" --help >"$work/help" || fail "kwtool --help ended with $?"
grep -q '^Usage: kwtool COMMAND' "$work/help" || fail "kwtool --help printed: $(head -3 "$work/help")"; ok
"$root/usr/bin/kwtool" new "$work/notes.kwdb" >/dev/null || fail "kwtool new"
"$root/usr/bin/kwtool" list "$work/notes.kwdb" >/dev/null || fail "kwtool list"; ok
"$root/usr/bin/udbdump" "$work/notes.kwdb" >"$work/dump" || fail "udbdump ended with $?"
[[ -s $work/dump ]] || fail "udbdump printed nothing"; ok

rc=0
KW_EXIT_AFTER_START=1 timeout 60 "$root/usr/bin/Knotweave" "$work/notes.kwdb" >"$work/kw.out" 2>"$work/kw.err" || rc=$?
[[ $rc == 0 ]] || { cat "$work/kw.err"; fail "Knotweave ended with $rc"; }
grep -qF "Knotweave: started on $work/notes.kwdb" "$work/kw.err" || { cat "$work/kw.err"; fail "Knotweave did not open the repository"; }; ok
[[ ! -e $work/notes.kwdb.lock ]] || fail "Knotweave left the repository locked"; ok
# It registered the repository for its object URLs, naming the unpacked program.
grep -qF "$root/usr/bin/Knotweave" "$XDG_CONFIG_HOME/Orvandel/UdbDatabaseRegistry.conf" || fail "no registry entry"; ok

# The manual pages read without warnings.
if command -v man >/dev/null; then
    for page in knotweave kwtool udbdump; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
        [[ -z $warnings ]] || fail "man $page: $warnings"; ok
    done
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/Knotweave.1.gz" 2>/dev/null | grep -q 'EXIT STATUS' \
        || fail "man Knotweave does not reach knotweave.1"; ok
fi

# The AppStream metadata and the desktop entry validate, where the validators are installed.
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.orvandel.knotweave.metainfo.xml" \
        >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail "appstreamcli validate"; }; ok
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/knotweave.desktop" || fail "desktop-file-validate"; ok
fi

echo "$checks passed, 0 failed"
