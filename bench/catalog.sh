#!/usr/bin/env bash
# Time mapsmith-catalog over every layout of the machine (xkb-data's base.xml
# and its extras, console-data's keymaps) beside the same work done one
# program call at a time, as a script would do it without the catalog:
#   XKB:     xkb2kmap LAYOUT [VARIANT] >K; mapsmith K V; vmapdump --svg V >S
#   console: mapsmith KEYMAP V; vmapdump --kmap V >K; vmapdump --svg V >S
# both with JOBS side by side (default 2, the machine's cores). Also timed: a
# second catalog run over the same folder, which finds nothing changed.
#
# Usage: bench/catalog.sh [-j JOBS] [BUILD_DIR]
#
# Prints the wall-clock and the CPU (user and system) seconds of each, and the
# layouts counted; on a machine shared with other work the CPU time is the
# steadier figure. The pairs of
# the one-call-at-a-time run are the catalog's own, read from its index.json.
set -euo pipefail

jobs=2
if [[ ${1:-} == -j ]]; then
    jobs=$2
    shift 2
fi
build=${1:-$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)/build}
build=$(cd -- "$build" && pwd)
for f in mapsmith-catalog xkb2kmap mapsmith vmapdump; do
    [[ -x $build/$f ]] || { echo "not an executable: $build/$f (build it first)" >&2; exit 2; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/mapsmith-catalog-bench.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

seconds() { # COMMAND...: "WALL s (CPU s)", wall-clock and user+system seconds
    local TIMEFORMAT='%R %U %S' t
    t=$({ time "$@" >/dev/null 2>&1; } 2>&1)
    echo "$t" | awk '{ printf "%.2f s (CPU %.2f s)", $1, $2 + $3 }'
}

first=$(seconds "$build/mapsmith-catalog" --quiet --jobs "$jobs" "$work/catalog")
second=$(seconds "$build/mapsmith-catalog" --quiet --jobs "$jobs" "$work/catalog")

# The same layouts, one program call after another.
python3 - "$work/catalog/index.json" >"$work/list" <<'PY'
import json, sys
for l in json.load(open(sys.argv[1], encoding="utf-8"))["layouts"]:
    if l["kind"] == "xkb":
        print("xkb", l["id"].replace("/", "_"), l["layout"], l["variant"] or "-")
    else:
        print("console", l["id"].replace("/", "_"), l["keymap"], "-")
PY
one_by_one() {
    local kind=$1 id=$2 source=$3 variant=$4 out=$work/calls/$2
    if [[ $kind == xkb ]]; then
        if [[ $variant == - ]]; then
            "$build/xkb2kmap" "$source" >"$out.kmap" 2>/dev/null
        else
            "$build/xkb2kmap" "$source" "$variant" >"$out.kmap" 2>/dev/null
        fi
        "$build/mapsmith" "$out.kmap" "$out.vmap" 2>/dev/null
    else
        "$build/mapsmith" "$source" "$out.vmap" 2>/dev/null || true
        "$build/vmapdump" --kmap "$out.vmap" >"$out.kmap"
    fi
    "$build/vmapdump" --svg "$out.vmap" >"$out.svg"
}
export -f one_by_one
export build work
mkdir -p "$work/calls"
calls=$(seconds xargs -P "$jobs" -L 1 bash -c 'one_by_one "$@"' _ <"$work/list")
layouts=$(wc -l <"$work/list")
echo "catalog of $layouts layouts with $jobs jobs, wall-clock (and CPU) time:"
echo "  mapsmith-catalog:                $first"
echo "  again, with nothing changed:     $second"
echo "  one program call at a time:      $calls"
