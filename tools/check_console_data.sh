#!/usr/bin/env bash
# Convert every keymap of Debian's console-data package with mapsmith, both
# to a vmap and to a C++ header, and summarise exit statuses, crashes and
# warnings. Every vmap written is also dumped with `vmapdump --kmap` (the
# vmapdump beside mapsmith, or $VMAPDUMP) and converted back, and the report
# counts the vmaps that came back identical without a warning.
#
# Usage: tools/check_console_data.sh [--fixed-cwd] [--with-loadkeys] [--keep] [path/to/mapsmith]
#
# The binary can also be given as $MAPSMITH; the default is
# build/mapsmith in the source tree.
#
# Every keymap is converted as installed under $KEYMAP_ROOT (default
# /usr/share/keymaps), compressed: i386/qwerty/us.kmap.gz finds
# ../include/qwerty-layout.inc.gz. For comparison the *.kmap.gz files and the
# *.inc(.gz) fragments are also decompressed into a temporary tree with the
# same folder layout and converted there; every keymap must give the same
# output bytes and the same standard error (but for the ".gz" in file names)
# in both trees, in both modes, or the script fails.
#
# Working directory: by default mapsmith runs from inside each kmap's own
# directory and is given the bare file name (`cd i386/qwerty && mapsmith
# us.kmap /tmp/.../us.vmap`). With --fixed-cwd it runs from an empty
# directory and is given absolute paths, so only the keymap's own location
# can help the include lookup.
#
# --with-loadkeys also runs `loadkeys -u -b` (kbd) on each original
# *.kmap.gz under $KEYMAP_ROOT (kbd 2.5.1 trips over includes in the
# decompressed copy: "can't open ..., because kbdfile already opened") and
# lists the kmaps that one tool takes and the other rejects.
#
# Exit status: 0 when no run crashed and the two trees agree, 1 when any run
# crashed (an exit status other than 0..5, a time-out, or sanitizer output) or
# the trees differ, 2 on a setup problem.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=check_common.sh
source "$(dirname -- "${BASH_SOURCE[0]}")/check_common.sh"

fixed_cwd=0
with_loadkeys=0
keep=0
mapsmith_bin=${MAPSMITH:-}
while (($#)); do
    case $1 in
        --fixed-cwd) fixed_cwd=1 ;;
        --with-loadkeys) with_loadkeys=1 ;;
        --keep) keep=1 ;;
        -h | --help) sed -n '2,34p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option: $1" >&2; exit 2 ;;
        *) mapsmith_bin=$1 ;;
    esac
    shift
done
mapsmith_bin=${mapsmith_bin:-$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)/build/mapsmith}
KEYMAP_ROOT=${KEYMAP_ROOT:-/usr/share/keymaps}
TIMEOUT=${TIMEOUT:-60}

if [[ $mapsmith_bin != */* ]]; then
    mapsmith_bin=$(command -v -- "$mapsmith_bin") || { echo "mapsmith not found" >&2; exit 2; }
fi
use_mapsmith

if ((with_loadkeys)) && ! command -v loadkeys >/dev/null 2>&1; then
    echo "--with-loadkeys needs kbd's loadkeys (apt-get install kbd)" >&2
    exit 2
fi

if ! find "$KEYMAP_ROOT" -name '*.kmap.gz' -print -quit 2>/dev/null | grep -q .; then
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing console-data"
        apt-get update -q >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q console-data >/dev/null
    else
        echo "no *.kmap.gz under $KEYMAP_ROOT; install console-data as root" \
            "(apt-get install console-data)" >&2
        exit 2
    fi
fi

make_work mapsmith-console-data "$keep"
tree=$work/keymaps
outs=$work/out
logs=$work/logs
plain_outs=$work/out-decompressed
plain_logs=$work/logs-decompressed
empty=$work/cwd
mkdir -p -- "$tree" "$outs" "$logs" "$plain_outs" "$plain_logs" "$empty"

# --- decompressed copy of the keymap tree ----------------------------------
while IFS= read -r -d '' f; do
    rel=${f#"$KEYMAP_ROOT"/}
    mkdir -p -- "$tree/$(dirname -- "$rel")"
    case $rel in
        *.gz) gzip -dc -- "$f" >"$tree/${rel%.gz}" ;;
        *) cp -L -- "$f" "$tree/$rel" ;;
    esac
done < <(find "$KEYMAP_ROOT" \( -type f -o -type l \) -print0)

mapfile -d '' kmaps < <(cd -- "$tree" && find . -name '*.kmap' -printf '%P\0' | sort -z)
echo "mapsmith: $mapsmith_bin"
echo "keymaps: ${#kmaps[@]} *.kmap files from $KEYMAP_ROOT, converted as installed" \
    "and decompressed in $tree"
if ((fixed_cwd)); then
    echo "cwd: a fixed empty directory; kmap and output given as absolute paths"
else
    echo "cwd: each kmap's own directory; kmap given by file name, output as absolute path"
fi
echo

# --- runs ------------------------------------------------------------------
results=$work/results.tsv # rel \t mode \t status \t stderr-file \t command
: >"$results"
plain_results=$work/results-decompressed.tsv
: >"$plain_results"
for rel in "${kmaps[@]}"; do
    dir=$(dirname -- "$rel")
    installed=$rel.gz
    [[ -e $KEYMAP_ROOT/$installed ]] || installed=$rel
    mkdir -p -- "$outs/$dir" "$logs/$dir" "$plain_outs/$dir" "$plain_logs/$dir"
    if ((fixed_cwd)); then
        run_modes "$results" "$rel" "$empty" "$KEYMAP_ROOT/$installed" \
            "$outs/${rel%.kmap}" "$logs/${rel%.kmap}"
        run_modes "$plain_results" "$rel" "$empty" "$tree/$rel" \
            "$plain_outs/${rel%.kmap}" "$plain_logs/${rel%.kmap}"
    else
        run_modes "$results" "$rel" "$KEYMAP_ROOT/$dir" "$(basename -- "$installed")" \
            "$outs/${rel%.kmap}" "$logs/${rel%.kmap}"
        run_modes "$plain_results" "$rel" "$tree/$dir" "$(basename -- "$rel")" \
            "$plain_outs/${rel%.kmap}" "$plain_logs/${rel%.kmap}"
    fi
    if ((with_loadkeys)); then
        err=$logs/${rel%.kmap}.loadkeys.err
        set +e
        orig=$KEYMAP_ROOT/$rel.gz
        [[ -e $orig ]] || orig=$KEYMAP_ROOT/$rel
        timeout "$TIMEOUT" loadkeys -u -b "$orig" >/dev/null 2>"$err"
        status=$?
        set -e
        cmd=$(printf 'loadkeys -u -b %q' "$orig")
        record_run "$results" "$rel" loadkeys "$status" "$err" "$cmd"
    fi
done

# --- the installed tree against the decompressed one -------------------------
# Standard error is compared with the ".gz" taken out of quoted file names and,
# for absolute paths, the installed tree's folder read as the decompressed one.
same_err() {
    local err
    err=$(<"$1")
    err=${err//".gz'"/"'"}
    err=${err//"'$KEYMAP_ROOT/"/"'$tree/"}
    [[ $err == "$(<"$2")" ]]
}
differ=()
for rel in "${kmaps[@]}"; do
    base=${rel%.kmap}
    for pair in vmap:vmap h:header; do
        ext=${pair%%:*}
        mode=${pair#*:}
        if ! cmp -s -- "$outs/$base.$ext" "$plain_outs/$base.$ext"; then
            differ+=("$rel ($mode): output bytes")
        elif ! same_err "$logs/$base.$mode.err" "$plain_logs/$base.$mode.err"; then
            differ+=("$rel ($mode): standard error")
        fi
    done
done
echo "Installed (compressed) tree against the decompressed tree: ${#kmaps[@]} kmaps," \
    "in both modes ($((2 * ${#kmaps[@]})) runs in each tree); ${#differ[@]} differ"
for d in "${differ[@]}"; do
    echo "  differs: $d"
done
echo

# --- report ----------------------------------------------------------------
report "$results" <<'EOF'
import collections
import re
import sys

from check_report import (by_count, finish, is_crash, print_other, print_roundtrips, read_roundtrips,
                          read_runs, scan_stderr)

EXAMPLES = 5

runs = []
loadkeys = {}
for r in read_runs(sys.argv[1]):
    if r["mode"] == "loadkeys":
        loadkeys[r["name"]] = r
    else:
        runs.append(r)

files = sorted({r["name"] for r in runs})
print("Total: %d kmaps, %d runs (vmap + header for each)" % (len(files), len(runs)))

for mode in ("vmap", "header"):
    counts = collections.Counter(r["status"] for r in runs if r["mode"] == mode)
    print("Exit status (%s): %s" % (mode, ", ".join(
        "%d: %d" % (s, n) for s, n in sorted(counts.items()))))

by_file = {(r["name"], r["mode"]): r for r in runs}
groups = collections.defaultdict(list)      # exact message -> [(file, line)]
kinds = collections.defaultdict(list)       # kind -> [(file, line, detail)]
other = collections.defaultdict(list)       # unrecognised stderr line -> [file]
no_warning = 0
summary_mismatch = []
for rel in files:
    r = by_file[(rel, "vmap")]
    warnings, stated, others = scan_stderr(r["err"])
    warns = len(warnings)
    for m in warnings:
        # Name the included file when the warning comes from one.
        wfile = m["file"]
        if wfile.endswith(".gz"):
            wfile = wfile[:-3]
        top = (wfile == rel.rsplit("/", 1)[-1] or wfile.endswith("/" + rel))
        where = "%s:%s" % (rel, m["line"]) if top else \
            "%s (in '%s', line %s)" % (rel, wfile, m["line"])
        groups[m["msg"]].append(where)
        kind, _, detail = m["msg"].partition(": ")
        kinds[re.sub(r"\b(0x[0-9A-Fa-f]+|\d+)\b", "N", kind)].append((rel, m["line"], detail))
    for line in others:
        key = line.replace(rel, "<kmap>").replace(rel.rsplit("/", 1)[-1], "<kmap>")
        other[key].append(rel)
    if warns == 0 and not any(line.startswith("Warning") for line in r["err"].splitlines()):
        no_warning += 1
    if (stated or 0) != warns and r["status"] == 0:
        summary_mismatch.append((rel, warns, stated))

print("Without any warning: %d of %d kmaps (vmap runs)" % (no_warning, len(files)))
print("Warning lines in total: %d, distinct messages: %d, kinds: %d"
      % (sum(len(v) for v in groups.values()), len(groups), len(kinds)))

diff_modes = [rel for rel in files
              if by_file[(rel, "vmap")]["status"] != by_file[(rel, "header")]["status"]
              or by_file[(rel, "vmap")]["err"] != by_file[(rel, "header")]["err"]]
print("kmaps whose --header run differs from the vmap run (status or stderr): %d" % len(diff_modes))
for rel in diff_modes[:EXAMPLES]:
    print("  %s: vmap %d, header %d" % (rel, by_file[(rel, "vmap")]["status"],
                                       by_file[(rel, "header")]["status"]))
if summary_mismatch:
    print("kmaps whose closing warning count differs from the warning lines: %d"
          % len(summary_mismatch))
    for rel, n, stated in summary_mismatch[:EXAMPLES]:
        print("  %s: %d warning lines, summary says %s" % (rel, n, stated))

nonzero = [r for r in runs if r["status"] != 0 and not is_crash(r)]
if nonzero:
    print()
    print("=== Non-zero exits (not crashes)")
    for r in nonzero:
        tail = [l for l in r["err"].splitlines() if l.strip()][-1:] or [""]
        print("  [%d] %s (%s): %s" % (r["status"], r["name"], r["mode"], tail[0]))

if loadkeys:
    print()
    print("=== loadkeys -u -b on the same files")
    counts = collections.Counter(r["status"] for r in loadkeys.values())
    print("loadkeys exit status: %s" % ", ".join("%d: %d" % kv for kv in sorted(counts.items())))
    for rel in files:
        ms, lk = by_file[(rel, "vmap")]["status"], loadkeys[rel]["status"]
        if (ms == 0) != (lk == 0):
            first = ([l for l in loadkeys[rel]["err"].splitlines() if l.strip()] or [""])[0]
            print("  %s: mapsmith %d, loadkeys %d %s" % (rel, ms, lk, first))

print()
print("=== Warnings grouped by message (vmap runs; count, message)")
for msg, where in by_count(groups):
    print("%6d  %s" % (len(where), msg))

print()
print("=== Warnings grouped by kind (text before the first ': ', numbers blanked; top details)")
for kind, where in by_count(kinds):
    nfiles = len({w[0] for w in where})
    details = collections.Counter(w[2] for w in where if w[2])
    top = ", ".join("%s (%d)" % kv for kv in details.most_common(12))
    more = len(details) - 12
    print("%6d  in %3d files  %s" % (len(where), nfiles, kind))
    if details:
        print("        %d distinct: %s%s" % (len(details), top,
                                         ", ... %d more" % more if more > 0 else ""))

print()
print("=== Files per message (first %d each; kmap:line, or the included file and line)" % EXAMPLES)
for msg, where in by_count(groups):
    print("%s  [%d]" % (msg, len(where)))
    for place in where[:EXAMPLES]:
        print("    " + place)

print_other(other, "=== Other stderr lines (count, text)", 6,
            lambda where: "e.g. " + ", ".join(where[:3]))
roundtrips = read_roundtrips(sys.argv[1])
print_roundtrips(roundtrips)
finish(runs + roundtrips)
EOF
if ((${#differ[@]})); then
    exit 1
fi
