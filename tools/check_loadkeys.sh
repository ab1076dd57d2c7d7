#!/usr/bin/env bash
# Converts every keymap of Debian's console-data with `mapsmith
# --like-loadkeys` and holds each vmap against `loadkeys -u --mktable` on the
# same file (tools/compare_loadkeys.py): key by key in every state that the
# keymap defines, and the compose table against loadkeys's accent table, or
# the console's default one where the keymap has dead keys and no compose
# line. Prints figures by kind; fails when any keymap differs in characters,
# dead keys, letters or compose rules, or when mapsmith crashes.
#
# Usage: tools/check_loadkeys.sh [--list-packages] [path/to/mapsmith]
# Installs kbd and console-data when missing (as root, with apt-get).
set -euo pipefail
packages=(kbd console-data python3)
if [[ ${1:-} == --list-packages ]]; then
    echo "${packages[@]}"
    exit 0
fi
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
mapsmith_bin=${1:-${MAPSMITH:-$here/../build/mapsmith}}
mapsmith_bin=$(cd -- "$(dirname -- "$mapsmith_bin")" && pwd)/$(basename -- "$mapsmith_bin")
KEYMAP_ROOT=${KEYMAP_ROOT:-/usr/share/keymaps}

if ! command -v loadkeys >/dev/null 2>&1 ||
    ! find "$KEYMAP_ROOT" -name '*.kmap.gz' -print -quit 2>/dev/null | grep -q .; then
    if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing ${packages[*]}"
        apt-get update -q >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${packages[@]}" >/dev/null
    else
        echo "needs loadkeys and console-data: apt-get install kbd console-data" >&2
        exit 2
    fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/check-loadkeys.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
printf 'keymaps 0\ncompose as usual\n' >"$work/usual.kmap"
loadkeys -u --mktable "$work/usual.kmap" >"$work/usual.c"

results=$work/results
: >"$results"
status=0
while IFS= read -r kmap; do
    name=${kmap#"$KEYMAP_ROOT"/}
    dir=$(dirname -- "$kmap")
    base=$(basename -- "$kmap")
    lk=0
    loadkeys -u --mktable "$kmap" >"$work/table.c" 2>"$work/loadkeys.err" || lk=$?
    ms=0
    (cd -- "$dir" && exec timeout 60 "$mapsmith_bin" --like-loadkeys "$base" "$work/out.vmap") \
        >/dev/null 2>"$work/mapsmith.err" || ms=$?
    if ((ms > 5)); then
        echo "CRASH: $name: mapsmith exit status $ms" >&2
        status=1
    fi
    if ((lk != 0)); then
        printf '%s\tloadkeys_rejects\tmapsmith=%d\t%s\n' "$name" "$ms" \
            "$(tr '\n' ' ' <"$work/loadkeys.err")" >>"$results"
        continue
    fi
    if ((ms != 0)); then
        printf '%s\tmapsmith_fails\tmapsmith=%d\n' "$name" "$ms" >>"$results"
        status=1
        continue
    fi
    python3 "$here/compare_loadkeys.py" "$work/out.vmap" "$work/table.c" "$work/usual.c" \
        >"$work/compare.out"
    printf '%s\tcompared\t%s\n' "$name" "$(head -n 1 "$work/compare.out")" >>"$results"
    if grep -q '^diff' "$work/compare.out"; then
        sed "s|^|$name\t|" "$work/compare.out" | grep "diff" | head -n 5 >&2
        status=1
    fi
done < <(find "$KEYMAP_ROOT" -name '*.kmap.gz' | LC_ALL=C sort)

python3 - "$results" <<'PY'
import collections, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
total = collections.Counter()
equal = 0
compared = [r for r in rows if r[1] == "compared"]
for r in compared:
    counts = dict(kv.split("=") for kv in r[2].split("\t"))
    for k, v in counts.items():
        total[k] += int(v)
    if all(int(counts[k]) == 0 for k in ("char_diff", "dead_diff", "letter_diff", "compose_diff")):
        equal += 1
print("keymaps: %d, compared with loadkeys: %d, equal: %d" % (len(rows), len(compared), equal))
for r in rows:
    if r[1] == "loadkeys_rejects":
        print("loadkeys rejects %s (%s): %s" % (r[0], r[2], r[3].strip()))
    elif r[1] == "mapsmith_fails":
        print("mapsmith fails on %s (%s)" % (r[0], r[2]))
print("states compared: %d, equal: %d" % (total["compared"], total["equal"]))
print("left out, a vmap cannot express them: console actions %d, Meta with no character %d"
      % (total["action_left_out"], total["meta_left_out"]))
print("kept as keys: console keys with a key code %d, Meta as Alt %d; letters above U+00FF %d"
      % (total["action_kept"], total["meta_kept"], total["letter_above_ff"]))
print("differences: characters %d, dead keys %d, letters %d, compose tables %d"
      % (total["char_diff"], total["dead_diff"], total["letter_diff"], total["compose_diff"]))
PY
exit "$status"
