#!/usr/bin/env bash
# Prepares the corpus of the full-text benchmark: the German manual pages of Debian's
# manpages-de package rendered to plain text, one page per outline and one paragraph per item.
#
#   bench/fts/prepare.sh [OUTDIR]     (default: ${KW_BENCH_FTS_DIR:-/tmp/kw-bench-fts})
#
# Installs everything bench_fts needs when it is missing (manpages-de, groff-base and
# bsdextrautils for the corpus; libxapian-dev and pkg-config for the Xapian peer; the FTS5 peer is
# the project's own SQLite amalgamation) and writes OUTDIR/corpus.txt: a line
# "\f<page>" starts a page, every following line is one paragraph. The output depends only on
# the package version: pages are taken in byte order of their paths and rendered with fixed
# options (no hyphenation, fixed line length, no terminal effects).
set -euo pipefail

out="${1:-${KW_BENCH_FTS_DIR:-/tmp/kw-bench-fts}}"
mandir=/usr/share/man/de

need=()
dpkg -s manpages-de >/dev/null 2>&1 || need+=(manpages-de)
dpkg -s groff-base >/dev/null 2>&1 || need+=(groff-base)
dpkg -s libxapian-dev >/dev/null 2>&1 || need+=(libxapian-dev)
dpkg -s pkg-config >/dev/null 2>&1 || need+=(pkg-config)
dpkg -s python3 >/dev/null 2>&1 || need+=(python3)
dpkg -s bsdextrautils >/dev/null 2>&1 || need+=(bsdextrautils) # col
if ((${#need[@]})); then
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    echo "installing: ${need[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${need[@]}"
fi

mkdir -p "$out"
src="$out/src"
# Some images exclude /usr/share/man from package installs: take the pages from the package
# file itself then.
if [ -z "$(find "$mandir" -name '*.gz' -print -quit 2>/dev/null)" ]; then
    rm -rf "$src" && mkdir -p "$src"
    (cd "$src" && apt-get download manpages-de >/dev/null && dpkg-deb -x manpages-de_*.deb root)
    mandir="$src/root/usr/share/man/de"
fi

pages="$out/pages"
rm -rf "$pages" && mkdir -p "$pages"
export LC_ALL=C.UTF-8
render() {
    local f="$1" pages="$2"
    local name
    name=$(basename "$f" .gz)
    # A page that only includes another one (".so") is a duplicate.
    if zcat "$f" | head -c 200 | grep -q '^\.so '; then return 0; fi
    zcat "$f" | groff -k -Tutf8 -mandoc -rHY=0 -rLL=100n -P-cbou 2>/dev/null | col -bx >"$pages/$name.txt" || true
}
export -f render
find "$mandir" -type f -name '*.gz' | sort | xargs -P "$(nproc)" -I{} bash -c 'render "$1" "$2"' _ {} "$pages"

python3 - "$pages" "$out/corpus.txt" <<'PY'
import os, re, sys
pages, target = sys.argv[1], sys.argv[2]
n_pages = n_items = 0
with open(target, "w", encoding="utf-8", newline="\n") as out:
    for name in sorted(os.listdir(pages), key=lambda s: s.encode()):
        text = open(os.path.join(pages, name), encoding="utf-8", errors="replace").read()
        paras = [re.sub(r"\s+", " ", p).strip() for p in re.split(r"\n\s*\n", text)]
        paras = [p for p in paras if p]
        if not paras:
            continue
        out.write("\f" + name[:-4] + "\n")
        for p in paras:
            out.write(p + "\n")
        n_pages += 1
        n_items += len(paras)
print(f"corpus: {n_pages} pages, {n_items} paragraphs -> {target}")
PY
echo "next: configure again so that bench_fts is built (cmake -S . -B build && cmake --build build --target bench_fts)"
