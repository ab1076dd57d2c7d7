#!/usr/bin/env bash
# Runs two mapsmith binaries on every keymap of Debian's console-data, in
# both output modes and from each keymap's own folder (so that includes
# resolve as they do for users), and reports every keymap whose output bytes,
# standard error or exit status differ. Meant for changes that must not
# change behaviour, such as speed work.
#
# Usage: tools/compare_builds.sh [--like-loadkeys] OLD_MAPSMITH NEW_MAPSMITH
#
# With --like-loadkeys both binaries read every keymap with that flag, in
# both output modes, instead of the default reading.
# Needs console-data (apt-get install console-data); KEYMAP_ROOT overrides
# /usr/share/keymaps. Exit status 1 when any run differs.
set -euo pipefail
flag=""
if [ "${1:-}" = --like-loadkeys ]; then
    flag=--like-loadkeys
    shift
fi
[ $# -eq 2 ] || { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
root=${KEYMAP_ROOT:-/usr/share/keymaps}
[ -d "$root" ] || { echo "no keymaps in $root (apt-get install console-data)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$root" "$work/tree"
find "$work/tree" -name '*.gz' -exec gunzip -f {} +

runs=0
differing=0
run() { # binary mode file tag
    local dir base status
    dir=$(dirname "$3")
    base=$(basename "$3")
    status=0
    (cd "$dir" && "$1" $flag $2 "$base" "$work/$4.out" >"$work/$4.err" 2>&1) || status=$?
    echo "$status" >"$work/$4.status"
}
while IFS= read -r keymap; do
    for mode in "" "--header"; do
        runs=$((runs + 1))
        run "$old" "$mode" "$keymap" old
        run "$new" "$mode" "$keymap" new
        for part in out err status; do
            if ! cmp -s "$work/old.$part" "$work/new.$part"; then
                differing=$((differing + 1))
                echo "differs: ${keymap#"$work/tree/"} ${mode:-(vmap)} ($part)"
                break
            fi
        done
    done
done < <(find "$work/tree" -name '*.kmap' | sort)
echo "runs: $runs, differing: $differing"
[ "$differing" -eq 0 ]
