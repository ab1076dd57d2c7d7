#!/usr/bin/env bash
# Time mapsmith against kbd's loadkeys on large generated keymaps.
#
# Usage: bench/run.sh [path/to/mapsmith]
#
# The binary can also be given as $MAPSMITH. Without either, mapsmith is
# built in Release mode in $BUILD_DIR (default /tmp/build-bench).
# Other knobs (environment): RUNS (default 20), WARMUP (default 3),
# VARIANTS (default "767 255 127": highest key code of each generated
# file), KEEP=1 to keep the temporary directory, OUT_DIR to write the
# results (hyperfine JSON/markdown, generated files) to a fixed directory.
#
# Why several files: loadkeys (kbd 2.5.1) accepts key codes above 255
# without a word but drops them, and its `-b` binary output only holds key
# codes 0..127. The 767-key-code file is therefore not like for like; the
# 255 and 127 variants are. loadkeys runs with -u (force Unicode): without
# a console it otherwise assumes an 8-bit charset and rejects some U+XXXX
# code points (e.g. "unknown keysym 'Pi'" for U+03A0).
#
# Run on demand; not part of CI.
set -euo pipefail

script_dir=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd -- "$script_dir/.." && pwd)

RUNS=${RUNS:-20}
WARMUP=${WARMUP:-3}
VARIANTS=${VARIANTS:-"767 255 127"}
BUILD_DIR=${BUILD_DIR:-/tmp/build-bench}
mapsmith_bin=${1:-${MAPSMITH:-}}

die() { printf 'run.sh: %s\n' "$*" >&2; exit 1; }

# --- tools ------------------------------------------------------------------
missing_pkgs=()
command -v hyperfine >/dev/null 2>&1 || missing_pkgs+=(hyperfine)
command -v loadkeys >/dev/null 2>&1 || missing_pkgs+=(kbd)
[[ -x /usr/bin/time ]] || missing_pkgs+=(time)
command -v python3 >/dev/null 2>&1 || missing_pkgs+=(python3)
if ((${#missing_pkgs[@]})); then
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing: ${missing_pkgs[*]}"
        apt-get update -q >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing_pkgs[@]}" >/dev/null
    else
        die "missing packages: ${missing_pkgs[*]} (install them as root: apt-get install ${missing_pkgs[*]})"
    fi
fi

# --- mapsmith binary --------------------------------------------------------
if [[ -z $mapsmith_bin ]]; then
    echo "Building mapsmith (Release) in $BUILD_DIR"
    cmake -S "$repo_root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release \
        -DMAPSMITH_TESTS=OFF >/dev/null
    cmake --build "$BUILD_DIR" -j2 >/dev/null
    mapsmith_bin=$BUILD_DIR/mapsmith
fi
if [[ $mapsmith_bin != */* ]]; then
    mapsmith_bin=$(command -v -- "$mapsmith_bin") || die "not found: $mapsmith_bin"
fi
[[ -x $mapsmith_bin ]] || die "not an executable: $mapsmith_bin"
mapsmith_bin=$(cd -- "$(dirname -- "$mapsmith_bin")" && pwd)/$(basename -- "$mapsmith_bin")

# --- work directory ---------------------------------------------------------
if [[ -n ${OUT_DIR:-} ]]; then
    mkdir -p -- "$OUT_DIR"
    work=$(cd -- "$OUT_DIR" && pwd)
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/mapsmith-bench.XXXXXX")
    if [[ ${KEEP:-0} != 1 ]]; then
        trap 'rm -rf -- "$work"' EXIT
    fi
fi

echo "mapsmith: $mapsmith_bin"
echo "loadkeys: $(command -v loadkeys) ($(loadkeys -V 2>&1 | head -n1))"
echo "hyperfine: $(hyperfine --version)"
echo "work dir: $work"
echo "runs: $RUNS, warmup: $WARMUP"
echo

mem() { # peak RSS in KiB of "$@" (its stdout discarded)
    /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}

summary=()
for max in $VARIANTS; do
    kmap=$work/big-$max.kmap
    python3 "$script_dir/gen_keymap.py" --max-keycode "$max" "$kmap"
    defs=$((max * 256))
    echo "=== $kmap: key codes 1..$max x 256 keymaps = $defs definitions ($(wc -c <"$kmap") bytes)"

    # One checked run of each tool before timing.
    set +e
    "$mapsmith_bin" "$kmap" "$work/out-$max.vmap" 2>"$work/mapsmith-$max.err"
    ms_rc=$?
    loadkeys -u -b "$kmap" >"$work/out-$max.bin" 2>"$work/loadkeys-$max.err"
    lk_rc=$?
    set -e
    ms_warn=$(grep -c '^Warning:' "$work/mapsmith-$max.err" || true)
    echo "mapsmith exit $ms_rc, $ms_warn warning line(s), output $(wc -c <"$work/out-$max.vmap" 2>/dev/null || echo 0) bytes"
    if [[ -s $work/mapsmith-$max.err ]]; then
        echo "  first stderr lines:"
        head -n 5 "$work/mapsmith-$max.err" | sed 's/^/    /'
        echo "  warnings by message:"
        sed -n 's/^Warning: .*, line [0-9]*: //p' "$work/mapsmith-$max.err" |
            sort | uniq -c | sort -rn | head -n 10 | sed 's/^/    /'
    fi
    echo "loadkeys exit $lk_rc, output $(wc -c <"$work/out-$max.bin") bytes"
    if [[ -s $work/loadkeys-$max.err ]]; then
        head -n 5 "$work/loadkeys-$max.err" | sed 's/^/    /'
    fi
    if ((ms_rc != 0 || lk_rc != 0)); then
        echo "!! a tool failed on $kmap; skipping the timing of this file" >&2
        summary+=("$max|failed (mapsmith $ms_rc, loadkeys $lk_rc)")
        continue
    fi

    ms_cmd=$(printf '%q %q %q' "$mapsmith_bin" "$kmap" "$work/out-$max.vmap")
    lk_cmd=$(printf 'loadkeys -u -b %q > %q' "$kmap" "$work/out-$max.bin")
    hyperfine --style basic --warmup "$WARMUP" --runs "$RUNS" \
        --export-json "$work/hyperfine-$max.json" \
        --export-markdown "$work/hyperfine-$max.md" \
        -n "mapsmith ($max)" "$ms_cmd" \
        -n "loadkeys ($max)" "$lk_cmd"

    ms_mem=$(mem "$mapsmith_bin" "$kmap" "$work/out-$max.vmap")
    lk_mem=$(mem loadkeys -u -b "$kmap")
    line=$(python3 - "$work/hyperfine-$max.json" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ms, lk = r[0]["median"], r[1]["median"]
# Wall-clock medians, plus mean user CPU time (steadier on a busy machine).
print("%.2f ms|%.2f ms|%.2f|%.1f / %.1f ms|%.2f" % (
    ms * 1e3, lk * 1e3, lk / ms,
    r[0]["user"] * 1e3, r[1]["user"] * 1e3, r[1]["user"] / r[0]["user"]))
EOF
)
    summary+=("$max|$line|$ms_mem KiB|$lk_mem KiB")
    echo
done

echo
echo "=== Summary (medians over $RUNS runs; ratio = loadkeys / mapsmith, >1 means mapsmith is faster)"
printf '%-11s | %-11s | %-14s | %-5s | %-21s | %-8s | %-17s | %-17s\n' \
    "max keycode" "mapsmith" "loadkeys -u -b" "ratio" "user CPU ms (ms / lk)" "CPU rat." \
    "mapsmith peak RSS" "loadkeys peak RSS"
for row in "${summary[@]}"; do
    IFS='|' read -r max a b c u ur d e <<<"$row"
    printf '%-11s | %-11s | %-14s | %-5s | %-21s | %-8s | %-17s | %-17s\n' \
        "$max" "$a" "$b" "${c:-}" "${u:-}" "${ur:-}" "${d:-}" "${e:-}"
done
load=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')
echo "Load average at the end: $load (wall-clock figures are noisy when it is high)"
echo
echo "Notes: loadkeys ignores key codes > 255 and its -b output holds only 0..127;"
echo "the 255 and 127 rows compare like for like, the 767 row does not."
if [[ -n ${OUT_DIR:-} || ${KEEP:-0} == 1 ]]; then
    echo "Results kept in $work"
else
    echo "Results in $work are deleted on exit (set KEEP=1 or OUT_DIR=... to keep them)"
fi
