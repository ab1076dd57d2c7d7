#!/usr/bin/env bash
# Convert keymaps written by console-setup's ckbcomp (from XKB layouts) with
# mapsmith and summarise exit statuses and warnings.
#
# Usage: tools/check_ckbcomp.sh [--keep] [path/to/mapsmith] [layout[:variant] ...]
#
# The binary can also be given as $MAPSMITH; the default is
# build/mapsmith in the source tree. The default layouts are
#   us de fr ru gr us:dvorak fr:bepo
# Each keymap is written with `ckbcomp [-variant V] LAYOUT`, then converted
# with `mapsmith FILE OUT.vmap` and `mapsmith --header FILE OUT.h`, run from
# the temporary directory holding the keymaps. Each vmap is also dumped with
# `vmapdump --kmap` (the vmapdump beside mapsmith, or $VMAPDUMP) and
# converted back; the report counts those that came back identical.
#
# Exit status: 0 when no run crashed, 1 when any did (an exit status other
# than 0..5, a time-out, or sanitizer output), 2 on a setup problem.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=check_common.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/check_common.sh"

keep=0
mapsmith_bin=${MAPSMITH:-}
layouts=()
while (($#)); do
    case $1 in
        --keep) keep=1 ;;
        -h | --help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option: $1" >&2; exit 2 ;;
        */*) mapsmith_bin=$1 ;;
        *)
            if [[ -z $mapsmith_bin && -x $1 && -f $1 ]]; then
                mapsmith_bin=./$1
            else
                layouts+=("$1")
            fi
            ;;
    esac
    shift
done
mapsmith_bin=${mapsmith_bin:-$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)/build/mapsmith}
((${#layouts[@]})) || layouts=(us de fr ru gr us:dvorak fr:bepo)
TIMEOUT=${TIMEOUT:-60}

use_mapsmith

if ! command -v ckbcomp >/dev/null 2>&1; then
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing console-setup (for ckbcomp)"
        apt-get update -q >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q console-setup >/dev/null
    else
        echo "ckbcomp not found; install console-setup as root (apt-get install console-setup)" >&2
        exit 2
    fi
fi

make_work mapsmith-ckbcomp "$keep"

echo "mapsmith: $mapsmith_bin"
echo "ckbcomp: $(command -v ckbcomp) (console-setup $(dpkg-query -W -f='${Version}' console-setup 2>/dev/null || echo '?'))"
echo "cwd: $work"
echo

results=$work/results.tsv # name \t mode \t status \t stderr-file \t command
: >"$results"
for entry in "${layouts[@]}"; do
    layout=${entry%%:*}
    variant=
    [[ $entry == *:* ]] && variant=${entry#*:}
    name=${layout}${variant:+-$variant}
    args=()
    [[ -n $variant ]] && args+=(-variant "$variant")
    args+=("$layout")
    if ! ckbcomp "${args[@]}" >"$work/$name.kmap" 2>"$work/$name.ckbcomp.err"; then
        echo "ckbcomp ${args[*]} failed:" >&2
        head -n 5 "$work/$name.ckbcomp.err" >&2
        continue
    fi
    ck_warn=$(grep -c . "$work/$name.ckbcomp.err" || true)
    printf '%-14s ckbcomp %-24s -> %s (%d lines, %d ckbcomp warning line(s))\n' \
        "$name" "${args[*]}" "$name.kmap" "$(wc -l <"$work/$name.kmap")" "$ck_warn"
    run_modes "$results" "$name" "$work" "$name.kmap" "$work/$name" "$work/$name"
done
echo

report "$results" <<'EOF'
import collections
import sys

from check_report import (by_count, finish, print_other, print_roundtrips, read_roundtrips, read_runs,
                          scan_stderr)

runs = read_runs(sys.argv[1])

print("=== Per keymap (exit status vmap/header, warning lines, stated summary)")
groups = collections.defaultdict(list)
other = collections.defaultdict(list)
by = {(r["name"], r["mode"]): r for r in runs}
names = list(dict.fromkeys(r["name"] for r in runs))
for name in names:
    v, h = by[(name, "vmap")], by[(name, "header")]
    warnings, stated, others = scan_stderr(v["err"])
    for m in warnings:
        groups[m["msg"]].append((name, m["line"]))
    for line in others:
        other[line].append(name)
    same = "same stderr" if v["err"] == h["err"] else "STDERR DIFFERS between modes"
    print("%-14s exit %d/%d  %4d warning(s)  summary: %s  (%s)"
          % (name, v["status"], h["status"], len(warnings),
             "none" if stated is None else stated, same))

print()
print("=== Warnings grouped by message (vmap runs; count, message, first places)")
for msg, where in by_count(groups):
    print("%5d  %s" % (len(where), msg))
    print("         e.g. " + ", ".join("%s.kmap:%s" % w for w in where[:5]))
if not groups:
    print("  (none)")
print_other(other, "=== Other stderr lines", 5, lambda where: "(%s)" % ", ".join(where),
            ordered=False)
roundtrips = read_roundtrips(sys.argv[1])
print_roundtrips(roundtrips)
finish(runs + roundtrips)
EOF
