#!/usr/bin/env bash
# Convert keymaps written by console-setup's ckbcomp (from XKB layouts) with
# mapsmith and summarise exit statuses and warnings.
#
# Usage: tools/check_ckbcomp.sh [--keep] [path/to/mapsmith] [layout[:variant] ...]
#
# The binary can also be given as $MAPSMITH; the default is
# /tmp/build-bench/mapsmith. The default layouts are
#   us de fr ru gr us:dvorak fr:bepo
# Each keymap is written with `ckbcomp [-variant V] LAYOUT`, then converted
# with `mapsmith FILE OUT.vmap` and `mapsmith --header FILE OUT.h`, run from
# the temporary directory holding the keymaps.
#
# Exit status: 0 when no run crashed, 1 when any did (an exit status other
# than 0..5, a time-out, or sanitizer output), 2 on a setup problem.
set -euo pipefail

keep=0
mapsmith_bin=${MAPSMITH:-}
layouts=()
while (($#)); do
    case $1 in
        --keep) keep=1 ;;
        -h | --help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
mapsmith_bin=${mapsmith_bin:-/tmp/build-bench/mapsmith}
((${#layouts[@]})) || layouts=(us de fr ru gr us:dvorak fr:bepo)
TIMEOUT=${TIMEOUT:-60}

if [[ ! -x $mapsmith_bin ]]; then
    echo "not an executable: $mapsmith_bin (build mapsmith or pass its path)" >&2
    exit 2
fi
mapsmith_bin=$(cd -- "$(dirname -- "$mapsmith_bin")" && pwd)/$(basename -- "$mapsmith_bin")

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

work=$(mktemp -d "${TMPDIR:-/tmp}/mapsmith-ckbcomp.XXXXXX")
if ((keep)); then
    echo "keeping $work"
else
    trap 'rm -rf -- "$work"' EXIT
fi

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
    for mode in vmap header; do
        if [[ $mode == vmap ]]; then
            opts=()
            out=$work/$name.vmap
        else
            opts=(--header)
            out=$work/$name.h
        fi
        err=$work/$name.$mode.err
        set +e
        (cd -- "$work" && exec timeout "$TIMEOUT" "$mapsmith_bin" "${opts[@]}" "$name.kmap" "$out") \
            >/dev/null 2>"$err"
        status=$?
        set -e
        cmd=$(printf 'cd %q && %q' "$work" "$mapsmith_bin")
        if ((${#opts[@]})); then cmd+=" ${opts[*]}"; fi
        cmd+=$(printf ' %q %q' "$name.kmap" "$out")
        printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$mode" "$status" "$err" "$cmd" >>"$results"
    done
done
echo

set +e
python3 - "$results" <<'EOF'
import collections
import re
import sys

WARN = re.compile(r"^Warning: keymap file '(?P<file>.*)', line (?P<line>\d+): (?P<msg>.*)$")
SUMMARY = re.compile(r"^Parsing the specified keymap\(s\) produced (\d+) warning\(s\)\.$")
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|"
                       r"ThreadSanitizer|MemorySanitizer|runtime error:|"
                       r"terminate called|Segmentation fault|Aborted")

runs = []
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        name, mode, status, err, cmd = line.rstrip("\n").split("\t")
        with open(err, encoding="utf-8", errors="replace") as e:
            text = e.read()
        runs.append(dict(name=name, mode=mode, status=int(status), err=text, cmd=cmd))

print("=== Per keymap (exit status vmap/header, warning lines, stated summary)")
groups = collections.defaultdict(list)
other = collections.defaultdict(list)
by = {(r["name"], r["mode"]): r for r in runs}
names = list(dict.fromkeys(r["name"] for r in runs))
for name in names:
    v, h = by[(name, "vmap")], by[(name, "header")]
    warns, stated = 0, None
    for line in v["err"].splitlines():
        m, s = WARN.match(line), SUMMARY.match(line)
        if m:
            warns += 1
            groups[m["msg"]].append((name, m["line"]))
        elif s:
            stated = int(s[1])
        elif line.strip():
            other[line].append(name)
    same = "same stderr" if v["err"] == h["err"] else "STDERR DIFFERS between modes"
    print("%-14s exit %d/%d  %4d warning(s)  summary: %s  (%s)"
          % (name, v["status"], h["status"], warns,
             "none" if stated is None else stated, same))

print()
print("=== Warnings grouped by message (vmap runs; count, message, first places)")
for msg, where in sorted(groups.items(), key=lambda kv: (-len(kv[1]), kv[0])):
    print("%5d  %s" % (len(where), msg))
    print("         e.g. " + ", ".join("%s.kmap:%s" % w for w in where[:5]))
if not groups:
    print("  (none)")
if other:
    print()
    print("=== Other stderr lines")
    for text, where in other.items():
        print("%5d  %s    (%s)" % (len(where), text, ", ".join(sorted(set(where)))))

crashes = [r for r in runs if not 0 <= r["status"] <= 5 or SANITIZER.search(r["err"])]
print()
if crashes:
    print("!!!!!!!! %d CRASH(ES) !!!!!!!!" % len(crashes))
    for r in crashes:
        print("!! %s (%s): exit status %d%s" % (r["name"], r["mode"], r["status"],
                                               " (time-out)" if r["status"] == 124 else ""))
        print("!!   command: %s" % r["cmd"])
        for l in r["err"].splitlines()[-8:]:
            print("!!   | %s" % l)
    sys.exit(1)
print("No crash.")
EOF
report_status=$?
set -e
if ((report_status != 0)); then
    trap - EXIT
    echo "Kept $work to reproduce the crash(es)." >&2
    exit 1
fi
