#!/usr/bin/env bash
# Time mapsmith beside kbd's `loadkeys -u -b` on the same keymaps, with
# `hyperfine -N` (medians), and print a summary with speed-ups, MB/s, peak
# memory, the scaling of 1x/2x/4x inputs and pass/fail against the targets.
#
# Usage: bench/run.sh [--quick] [--check] [--only GROUPS] [--keep]
#                     [--reference path/to/mapsmith] [path/to/mapsmith]
#
#   --quick        RUNS=3, WARMUP=1, FAST_RUNS=20, SCALE_RUNS=2,
#                  REFERENCE_ROUNDS=6, FLAG_ROUNDS=6: a first look in a few
#                  minutes
#   --check        exit with status 1 when a target is missed (else always 0)
#   --only GROUPS  comma-separated subset of:
#                  ckbcomp,maximal,lines,tree,real,mixed,loadkeys
#   --keep         keep the work directory (inputs, outputs, hyperfine JSON)
#   --reference B  the earlier build that the real and mixed inputs are timed
#                  against (default: REF_COMMIT, 76a537a, built here in
#                  Release mode from `git archive`, in $BUILD_DIR/ref-REF_COMMIT)
#
# Inputs, all generated deterministically by bench/gen_keymap.py except the
# last:
#   ckbcomp   a layout shaped like `ckbcomp` output: keymaps 0-127, key codes
#             1..127 of 128 symbols each; at 1x, 2x, 4x (key lines repeated)
#   maximal   767 key codes x keymaps 0-255, at 1x, 2x, 4x; and the variants
#             with key codes up to 255 and 127 (loadkeys ignores key codes
#             above 255 and its -b output holds 0..127: only those two are
#             like for like)
#   lines     2,000,000 short lines at 1x, 2x, 4x (LINES changes the count)
#   tree      every keymap of Debian's console-data, decompressed into a
#             temporary tree with the same layout, converted one after the
#             other by a shell script per tool (those that either tool
#             rejects or reads only in part are left out and listed)
#   real      ckbcomp's own output (console-setup) for every layout of
#             base.lst, written at the start of the run, warnings and all:
#             `us` alone, and all of them one after the other by a shell
#             script per build
#   mixed     a keymap of LINES lines as people write them: comments,
#             modifier-prefixed lines over key codes 1..767, code points,
#             single symbols, a few unknown symbols
#   loadkeys  mapsmith --like-loadkeys beside mapsmith's default reading, on
#             the maximal table, the ckbcomp-style layout, the short and the
#             mixed lines (1x), ckbcomp's real layouts (where console-setup
#             is there) and every keymap of the console-data tree: in
#             FLAG_ROUNDS (default 20) alternating hyperfine rounds, whose
#             paired quotient (the median of each round's) is held against
#             the target, at most 1.2x the default reading on each input.
#             `--check --only loadkeys` times this group alone.
# The real and mixed inputs are timed against the reference build, not
# loadkeys (which rejects them), in REFERENCE_ROUNDS (default 20) alternating
# hyperfine rounds; the target is at most 1.05x its time on each, and the
# same output bytes, messages and exit status.
# The floor: mapsmith_empty, an empty main() built and linked like mapsmith,
# is timed beside mapsmith on the ckbcomp-style layout in alternating
# hyperfine rounds (FLOOR_ROUNDS, default 40), whose pooled medians give the
# quotient: one hyperfine run times its commands one after the other, and on
# a busy machine a change of speed between the two blocks would decide it.
# The plain floor, mapsmith_plain_empty (`int main() {}` built with the
# compiler's defaults, linked with none of mapsmith's options or libraries), is
# timed in the same rounds, and its quotient reported beside the other.
# The doubling ratios come likewise from mapsmith on the 1x, 2x and 4x inputs
# of each series timed in alternating rounds (SCALE_ROUNDS, default 10, of at
# least SCALE_RUNS runs of each size, default 5, so that one slow run does not
# move a round's median): each ratio is the median of the quotients within a
# round.
#
# The binary can also be given as $MAPSMITH; without either, mapsmith and the
# floor are built in Release mode in $BUILD_DIR (default build-bench in the
# source tree, configured with -DMAPSMITH_BENCH=ON, which also holds the
# micro benchmarks). A given binary is timed against the floors found beside
# it (<dir>/bench/mapsmith_empty and <dir>/bench/mapsmith_plain_empty, or
# $EMPTY and $PLAIN), else against ones built here.
#
# Environment: RUNS (default 20: most runs per command; slow commands get
# MIN_RUNS, default 5), FAST_RUNS (default 200: runs of every command on the
# ckbcomp-style inputs, which take a millisecond or two, so that a moment of
# noise cannot decide their medians), WARMUP (default 3), LINES (default 2000000),
# OUT_DIR (write everything there and keep it), KEEP=1, KEYMAP_ROOT
# (default /usr/share/keymaps), REFERENCE (as --reference), REF_COMMIT
# (default 76a537a), REFERENCE_ROUNDS, FLAG_ROUNDS.
#
# When run as root it installs what is missing (hyperfine, kbd, console-data,
# console-setup, time, python3, cmake, g++, libbenchmark-dev). Run on demand;
# not part of CI.
set -euo pipefail

script_dir=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd -- "$script_dir/.." && pwd)

RUNS=${RUNS:-20}
FAST_RUNS=${FAST_RUNS:-200}
FLOOR_ROUNDS=${FLOOR_ROUNDS:-40}
SCALE_ROUNDS=${SCALE_ROUNDS:-10}
SCALE_RUNS=${SCALE_RUNS:-5}
WARMUP=${WARMUP:-3}
MIN_RUNS=${MIN_RUNS:-5}
LINES=${LINES:-2000000}
BUILD_DIR=${BUILD_DIR:-$repo_root/build-bench}
KEYMAP_ROOT=${KEYMAP_ROOT:-/usr/share/keymaps}
REF_COMMIT=${REF_COMMIT:-76a537a}
REFERENCE_ROUNDS=${REFERENCE_ROUNDS:-20}
FLAG_ROUNDS=${FLAG_ROUNDS:-20}
keep=${KEEP:-0}
check=()
only=ckbcomp,maximal,lines,tree,real,mixed,loadkeys
mapsmith_bin=${MAPSMITH:-}
reference_bin=${REFERENCE:-}

die() { printf 'run.sh: %s\n' "$*" >&2; exit 2; }

while (($#)); do
    case $1 in
        --quick) RUNS=3 WARMUP=1 FAST_RUNS=20 SCALE_RUNS=2 REFERENCE_ROUNDS=6 FLAG_ROUNDS=6 ;;
        --reference) (($# > 1)) || die "--reference needs a binary"; reference_bin=$2; shift ;;
        --check) check=(--check) ;;
        --keep) keep=1 ;;
        --only) (($# > 1)) || die "--only needs a list"; only=$2; shift ;;
        -h | --help) sed -n '2,/^set -euo/{/^#/p}' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) die "unknown option: $1" ;;
        *) mapsmith_bin=$1 ;;
    esac
    shift
done

# --- tools ------------------------------------------------------------------
missing_pkgs=()
need() { # need <package> <test command...>
    local pkg=$1
    shift
    "$@" >/dev/null 2>&1 || missing_pkgs+=("$pkg")
}
need hyperfine command -v hyperfine
need kbd command -v loadkeys
need time test -x /usr/bin/time
need python3 command -v python3
if [[ $only == *tree* || $only == *loadkeys* ]]; then
    need console-data sh -c "find '$KEYMAP_ROOT' -name '*.kmap.gz' | grep -q ."
fi
if [[ $only == *real* || $only == *loadkeys* ]]; then
    need console-setup command -v ckbcomp
fi
# The floors are timed on the ckbcomp-style layout and the console-data tree
# only: the other groups, run alone, need none.
floors=0
if [[ $only == *ckbcomp* || $only == *tree* ]]; then
    floors=1
fi
if [[ -z $mapsmith_bin ]] || { ((floors)) && [[ -z ${EMPTY:-} || -z ${PLAIN:-} ]]; }; then
    need cmake command -v cmake
    need g++ command -v g++
    need libbenchmark-dev sh -c "ls /usr/lib/*/cmake/benchmark/benchmarkConfig.cmake /usr/lib/cmake/benchmark/benchmarkConfig.cmake 2>/dev/null | grep -q ."
fi
if ((${#missing_pkgs[@]})); then
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing: ${missing_pkgs[*]}"
        apt-get update -q >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            "${missing_pkgs[@]}" >/dev/null
    else
        die "missing: ${missing_pkgs[*]} (as root: apt-get install ${missing_pkgs[*]})"
    fi
fi

# --- binaries ---------------------------------------------------------------
absolute() { # absolute path of an executable given by path or name
    local p=$1
    if [[ $p != */* ]]; then
        p=$(command -v -- "$p") || die "not found: $1"
    fi
    [[ -x $p && -f $p ]] || die "not an executable: $1"
    echo "$(cd -- "$(dirname -- "$p")" && pwd)/$(basename -- "$p")"
}
build() {
    echo "Building $* (Release) in $BUILD_DIR"
    cmake -S "$repo_root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DMAPSMITH_TESTS=OFF \
        -DMAPSMITH_BENCH=ON >/dev/null
    cmake --build "$BUILD_DIR" -j2 --target "$@" >/dev/null
}
empty_bin=${EMPTY:-}
plain_bin=${PLAIN:-}
if [[ -z $mapsmith_bin ]]; then
    if ((floors)); then
        build mapsmith mapsmith_empty mapsmith_plain_empty
        empty_bin=${empty_bin:-$BUILD_DIR/bench/mapsmith_empty}
        plain_bin=${plain_bin:-$BUILD_DIR/bench/mapsmith_plain_empty}
    else
        build mapsmith
    fi
    mapsmith_bin=$BUILD_DIR/mapsmith
fi
mapsmith_bin=$(absolute "$mapsmith_bin")
floor_args=()
if ((floors)); then
    if [[ -z $empty_bin ]]; then
        empty_bin=$(dirname -- "$mapsmith_bin")/bench/mapsmith_empty
        if [[ ! -x $empty_bin ]]; then
            build mapsmith_empty
            empty_bin=$BUILD_DIR/bench/mapsmith_empty
            echo "note: the floor is built here, not necessarily like $mapsmith_bin"
        fi
    fi
    empty_bin=$(absolute "$empty_bin")
    if [[ -z $plain_bin ]]; then
        plain_bin=$(dirname -- "$mapsmith_bin")/bench/mapsmith_plain_empty
        if [[ ! -x $plain_bin ]]; then
            build mapsmith_plain_empty
            plain_bin=$BUILD_DIR/bench/mapsmith_plain_empty
        fi
    fi
    plain_bin=$(absolute "$plain_bin")
    floor_args=(--empty "$empty_bin" --plain "$plain_bin")
fi

# The reference build, for the real and mixed inputs: the given binary, or
# REF_COMMIT's mapsmith built here in Release mode from its own sources.
reference=()
if [[ $only == *real* || $only == *mixed* ]]; then
    if [[ -z $reference_bin ]]; then
        ref_dir=$BUILD_DIR/ref-$REF_COMMIT
        if [[ ! -x $ref_dir/build/mapsmith ]]; then
            echo "Building mapsmith of $REF_COMMIT (Release) in $ref_dir"
            rm -rf -- "$ref_dir/src"
            mkdir -p -- "$ref_dir/src"
            git -C "$repo_root" archive "$REF_COMMIT" | tar -x -C "$ref_dir/src"
            cmake -S "$ref_dir/src" -B "$ref_dir/build" -DCMAKE_BUILD_TYPE=Release \
                -DMAPSMITH_TESTS=OFF >/dev/null
            cmake --build "$ref_dir/build" -j2 --target mapsmith >/dev/null
        fi
        reference_bin=$ref_dir/build/mapsmith
    fi
    reference_bin=$(absolute "$reference_bin")
    # A binary given by hand is named by its path in the tables: its commit
    # is not known here.
    ref_name=$REF_COMMIT
    if [[ $reference_bin != "$BUILD_DIR/ref-$REF_COMMIT/build/mapsmith" ]]; then
        ref_name=$reference_bin
    fi
    reference=(--reference "$reference_bin" --reference-name "$ref_name"
               --reference-rounds "$REFERENCE_ROUNDS")
fi

# --- work directory ---------------------------------------------------------
if [[ -n ${OUT_DIR:-} ]]; then
    mkdir -p -- "$OUT_DIR"
    work=$(cd -- "$OUT_DIR" && pwd)
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/mapsmith-bench.XXXXXX")
    if [[ $keep != 1 ]]; then
        trap 'rm -rf -- "$work"' EXIT
    fi
fi

libs() { # the shared libraries a program loads directly
    if command -v readelf >/dev/null 2>&1; then
        readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' '
    fi
}
echo "mapsmith:  $mapsmith_bin (needs: $(libs "$mapsmith_bin"))"
if ((floors)); then
    echo "floor:     $empty_bin (needs: $(libs "$empty_bin"))"
    echo "plain:     $plain_bin (needs: $(libs "$plain_bin"))"
fi
if ((${#reference[@]})); then
    echo "reference: $reference_bin (needs: $(libs "$reference_bin"))"
fi
echo "loadkeys:  $(command -v loadkeys) ($(loadkeys -V 2>&1 | head -n1)), run as: loadkeys -u -b"
echo "hyperfine: $(hyperfine --version)"
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)
echo "compiler:  ${cxx:-?} ($("${cxx:-false}" --version 2>/dev/null | head -n1)), build dir $BUILD_DIR"
echo "work dir:  $work"
echo "runs:      at most $RUNS per command (at least $((MIN_RUNS < RUNS ? MIN_RUNS : RUNS)) for slow ones; $FAST_RUNS on the ckbcomp-style inputs), warmup $WARMUP"
echo "load:      $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?') on $(nproc) CPU(s)"
echo

status=0
python3 "$script_dir/compare.py" --mapsmith "$mapsmith_bin" "${floor_args[@]}" \
    --work "$work" --runs "$RUNS" --min-runs "$MIN_RUNS" --fast-runs "$FAST_RUNS" --floor-rounds "$FLOOR_ROUNDS" \
    --scale-rounds "$SCALE_ROUNDS" --scale-runs "$SCALE_RUNS" --warmup "$WARMUP" \
    --lines "$LINES" --only "$only" --keymap-root "$KEYMAP_ROOT" --flag-rounds "$FLAG_ROUNDS" \
    "${reference[@]}" \
    "${check[@]}" || status=$?

if [[ -n ${OUT_DIR:-} || $keep == 1 ]]; then
    echo "Results kept in $work (summary.txt, hyperfine-*.json/md, inputs/, out/)"
fi
exit "$status"
