#!/usr/bin/env bash
# Counts the instructions that each given mapsmith binary executes on the
# benchmark inputs, under valgrind's callgrind: a figure that, unlike time,
# does not change with the load of a shared machine, for comparing builds
# (before and after a change to the reader, say) where timings are noise.
#
# Usage: bench/instructions.sh MAPSMITH [MAPSMITH...]
#
# Inputs, from bench/gen_keymap.py: the ckbcomp-style layout, the maximal
# table, 200,000 short lines and 200,000 mixed lines (a tenth of
# bench/run.sh's, as callgrind runs some fifty times slower); and, where
# ckbcomp is installed, its own output for the us layout. Each binary
# converts each input to a vmap; the outputs, messages and exit statuses of
# all binaries are compared too, and a difference is reported.
# ARGS (--like-loadkeys, say) goes to every binary before its input.
# BRANCHES=1 adds the mispredicted branches of each run, from cachegrind's
# branch simulator (a second run of each). Needs valgrind (apt-get install
# valgrind). KEEP=1 keeps the work directory with the callgrind profiles, for
# callgrind_annotate.
set -euo pipefail
[ $# -ge 1 ] || { sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
command -v valgrind >/dev/null || { echo "instructions.sh: needs valgrind" >&2; exit 2; }
script_dir=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/mapsmith-instructions.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
    echo "work dir: $work"
else
    trap 'rm -rf -- "$work"' EXIT
fi
gen="$script_dir/gen_keymap.py"
python3 "$gen" --style ckbcomp "$work/ckbcomp.kmap"
python3 "$gen" "$work/maximal.kmap"
python3 "$gen" --style lines --lines 200000 "$work/lines.kmap"
python3 "$gen" --style mixed --lines 200000 "$work/mixed.kmap"
inputs="ckbcomp maximal lines mixed"
if command -v ckbcomp >/dev/null && ckbcomp us >"$work/ckbcomp-us.kmap" 2>/dev/null; then
    inputs="$inputs ckbcomp-us"
fi

status=0
if [ "${BRANCHES:-0}" = 1 ]; then
    printf '%-14s %14s %14s  %s\n' input instructions mispredicts binary
else
    printf '%-14s %14s  %s\n' input instructions binary
fi
for input in $inputs; do
    first=""
    n=0
    for bin in "$@"; do
        n=$((n + 1))
        out="$work/$input-$n"
        # Run from the work folder with a relative name, so that the
        # messages, which name the file, can be compared.
        (cd "$work" && valgrind --tool=callgrind --callgrind-out-file="$out.callgrind" \
            --log-file="$out.valgrind" "$bin" ${ARGS:-} "$input.kmap" "$out.vmap" >/dev/null 2>"$out.err"
            echo $? >"$out.status")
        count=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out.valgrind")
        if [ "${BRANCHES:-0}" = 1 ]; then
            (cd "$work" && valgrind --tool=cachegrind --cache-sim=no --branch-sim=yes \
                --cachegrind-out-file=/dev/null --log-file="$out.branches" \
                "$bin" ${ARGS:-} "$input.kmap" /dev/null >/dev/null 2>&1)
            misses=$(sed -n 's/.*Mispredicts: *\([0-9,]*\).*/\1/p' "$out.branches" | head -n1 | tr -d ,)
            printf '%-14s %14s %14s  %s\n' "$input" "$count" "$misses" "$bin"
        else
            printf '%-14s %14s  %s\n' "$input" "$count" "$bin"
        fi
        if [ -z "$first" ]; then
            first=$out
        elif ! cmp -s "$first.vmap" "$out.vmap" || ! cmp -s "$first.err" "$out.err" ||
            ! cmp -s "$first.status" "$out.status"; then
            echo "  output, messages or status differ from the first binary's" >&2
            status=1
        fi
    done
done
exit "$status"
