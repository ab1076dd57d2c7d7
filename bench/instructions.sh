#!/usr/bin/env bash
# Counts the instructions that each given mapsmith binary executes on the
# benchmark inputs, under valgrind's callgrind: a figure that, unlike time,
# does not change with the load of a shared machine, for comparing builds
# (before and after a change to the reader, say) where timings are noise.
#
# Usage: bench/instructions.sh MAPSMITH [MAPSMITH...]
#
# Inputs, from bench/gen_keymap.py: the ckbcomp-style layout, the maximal
# table and 200,000 short lines (a tenth of bench/run.sh's, as callgrind runs
# some fifty times slower). Each binary converts each input to a vmap; the
# outputs of all binaries are compared too, and a difference is reported.
# Needs valgrind (apt-get install valgrind). KEEP=1 keeps the work directory
# with the callgrind profiles, for callgrind_annotate.
set -euo pipefail
[ $# -ge 1 ] || { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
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

status=0
printf '%-14s %14s  %s\n' input instructions binary
for input in ckbcomp maximal lines; do
    first=""
    n=0
    for bin in "$@"; do
        n=$((n + 1))
        out="$work/$input-$n"
        valgrind --tool=callgrind --callgrind-out-file="$out.callgrind" \
            "$bin" "$work/$input.kmap" "$out.vmap" >/dev/null 2>"$out.log"
        count=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out.log")
        printf '%-14s %14s  %s\n' "$input" "$count" "$bin"
        if [ -z "$first" ]; then
            first=$out.vmap
        elif ! cmp -s "$first" "$out.vmap"; then
            echo "  output differs from the first binary's" >&2
            status=1
        fi
    done
done
exit "$status"
