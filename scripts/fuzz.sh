#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer, UndefinedBehaviorSanitizer) in ./build-fuzz
# (or $KW_FUZZ_BUILD_DIR) with KW_FUZZ=ON and runs all of them for MINUTES minutes each (default 10),
# at most KW_FUZZ_PARALLEL at a time, then prints per harness: inputs executed, the size of the grown
# corpus, crashes, leaks, time-outs, out-of-memory.
#
#   scripts/fuzz.sh [MINUTES]
#
# Environment: KW_FUZZ_ONLY="cell stream" runs only those harnesses; KW_FUZZ_PARALLEL (default 6) is
# the number of harnesses that run at the same time (the others wait for a free place);
# KW_FUZZ_NICE (default 19) the niceness of the runs; KW_FUZZ_JOBS (default 6) is the build
# parallelism; KW_SQLITE_DIR as for scripts/setup.sh.
#
# Each harness runs in libFuzzer's fork mode, so it goes on after a finding; every finding's input is
# kept in <build>/fuzz/run/<harness>/artifacts/ (crash-*, leak-*, timeout-*, oom-*), which is emptied at
# the start of each run. The corpus grown in <build>/fuzz/run/<harness>/corpus/ is kept between runs.
# Exit status: 0 when no harness found anything, 1 otherwise, 2 on a usage or build error.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_FUZZ_BUILD_DIR:-$root/build-fuzz}
sqlite_dir=${KW_SQLITE_DIR:-$root/deps/sqlite-3.53.2}
jobs=${KW_FUZZ_JOBS:-6}
parallel=${KW_FUZZ_PARALLEL:-6}
niceness=${KW_FUZZ_NICE:-19}
minutes=${1:-10}

harnesses=(cell stream bml objectrefs repository htmlimport link kwdx oldstream textimport htmloutline ecco)
[ -n "${KW_FUZZ_ONLY:-}" ] && read -r -a harnesses <<<"$KW_FUZZ_ONLY"

# Largest input per harness: a repository seed is a whole file, HTML and bml pages are larger than cells.
declare -A max_len=([cell]=4096 [stream]=8192 [bml]=16384 [objectrefs]=1024 [repository]=65536 [htmlimport]=16384
                    [link]=1024 [kwdx]=16384 [oldstream]=16384 [textimport]=16384 [htmloutline]=16384 [ecco]=16384)
limits=(-rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10)

packages=(clang libclang-rt-14-dev cmake ninja-build pkg-config qt6-base-dev libgl-dev libgumbo-dev libstemmer-dev
          zlib1g-dev)

say() { printf 'fuzz: %s\n' "$*"; }
die() { printf 'fuzz: error: %s\n' "$*" >&2; exit 2; }

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing Debian packages: ${missing[*]}"
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
        || die "apt-get could not install: ${missing[*]}"
}

build_harnesses() {
    [ -f "$sqlite_dir/sqlite3.c" ] \
        || die "no SQLite amalgamation in $sqlite_dir: run scripts/setup.sh first, or set KW_SQLITE_DIR"
    if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^KW_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
        die "$build is not a KW_FUZZ=ON build directory"
    fi
    if [ ! -f "$build/build.ninja" ]; then
        say "configuring in $build"
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
            -DCMAKE_CXX_COMPILER=clang++ -DKW_FUZZ=ON -DBUILD_TESTING=OFF -DKW_SQLITE_DIR="$sqlite_dir" >/dev/null \
            || die "configuring failed"
    fi
    say "building the harnesses"
    local targets=(kw_fuzz_corpus)
    for h in "${harnesses[@]}"; do targets+=("fuzz_$h"); done
    cmake --build "$build" --parallel "$jobs" --target "${targets[@]}" >"$build/fuzz-build.log" 2>&1 \
        || { tail -n 30 "$build/fuzz-build.log" >&2; die "the build failed (see $build/fuzz-build.log)"; }
}

run_one() {
    local h=$1 dir=$build/fuzz/run/$1
    mkdir -p "$dir/corpus"
    rm -rf "$dir/artifacts"
    mkdir -p "$dir/artifacts"
    QT_QPA_PLATFORM=offscreen nice -n "$niceness" "$build/fuzz/fuzz_$h" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
        "${limits[@]}" -max_len="${max_len[$h]:-65536}" -max_total_time=$((minutes * 60)) \
        -artifact_prefix="$dir/artifacts/" "$dir/corpus" "$build/fuzz/corpus/$h" >"$dir/log" 2>&1 || true
}

count() { find "$1" -maxdepth 1 -name "$2-*" 2>/dev/null | wc -l; }

report() {
    local found=0
    printf '\n%-12s %12s %8s %8s %6s %10s %14s\n' harness inputs corpus crashes leaks time-outs out-of-memory
    for h in "${harnesses[@]}"; do
        local dir=$build/fuzz/run/$h
        # Fork mode reports "#<inputs>: cov: ..." lines; the last one holds the total.
        local inputs
        inputs=$(grep -oE '^#[0-9]+' "$dir/log" 2>/dev/null | tail -n 1 | tr -d '#')
        local c l t o n
        n=$(find "$dir/corpus" -maxdepth 1 -type f 2>/dev/null | wc -l)
        c=$(count "$dir/artifacts" crash)
        l=$(count "$dir/artifacts" leak)
        t=$(count "$dir/artifacts" timeout)
        o=$(count "$dir/artifacts" oom)
        printf '%-12s %12s %8s %8s %6s %10s %14s\n' "$h" "${inputs:-0}" "$n" "$c" "$l" "$t" "$o"
        [ $((c + l + t + o)) -gt 0 ] && found=1
    done
    printf '\nlogs and findings: %s/fuzz/run/<harness>/{log,artifacts/}\n' "$build"
    return $found
}

[[ "$minutes" =~ ^[0-9]+$ ]] && [ "$minutes" -gt 0 ] || die "usage: scripts/fuzz.sh [MINUTES]"
[[ "$parallel" =~ ^[0-9]+$ ]] && [ "$parallel" -gt 0 ] || die "KW_FUZZ_PARALLEL must be a positive number"
install_packages
build_harnesses
for h in "${harnesses[@]}"; do
    [ -x "$build/fuzz/fuzz_$h" ] || die "no harness named $h"
done
say "running ${harnesses[*]} for $minutes minute(s) each, $parallel at a time"
running=0
for h in "${harnesses[@]}"; do
    if [ "$running" -ge "$parallel" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run_one "$h" &
    running=$((running + 1))
done
wait
report
