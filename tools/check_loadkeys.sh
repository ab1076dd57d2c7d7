#!/usr/bin/env bash
# Converts every keymap of Debian's console-data with `mapsmith
# --like-loadkeys` and holds each vmap against `loadkeys -u --mktable` on the
# same file (tools/compare_loadkeys.py): key by key in every state that the
# keymap defines, and the compose table against loadkeys's accent table, or
# the console's default one where the keymap has dead keys and no compose
# line. Prints figures by kind; fails when mapsmith crashes or when a keymap
# differs in characters, dead keys, letters or compose rules that
# tools/loadkeys_known_differences.txt does not list (or a listed one no
# longer differs).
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
if [[ ! -f $mapsmith_bin || ! -x $mapsmith_bin ]]; then
    echo "check_loadkeys.sh: '$mapsmith_bin' is not a mapsmith program (give the binary, not its folder)" >&2
    exit 2
fi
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

exec python3 "$here/compare_loadkeys.py" --all "$KEYMAP_ROOT" "$mapsmith_bin"
