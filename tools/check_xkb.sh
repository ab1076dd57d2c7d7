#!/usr/bin/env bash
# Convert every layout and every variant of xkb-data's base.lst with
# xkb2kmap (rules evdev, model pc105) and each keymap with mapsmith:
#   xkb2kmap LAYOUT [VARIANT] | mapsmith /dev/stdin OUT.vmap
# Every pair that libxkbcommon compiles must give a vmap, with mapsmith
# exiting 0 and printing nothing at all on standard error, and every line
# that xkb2kmap prints on standard error must name the layout it is about.
# The pairs for which xkb2kmap reports a loss (a character or a dead key
# that no console keymap carries) are counted.
#
# Usage: tools/check_xkb.sh [-j JOBS] [BUILD_DIR]
#
# BUILD_DIR (default build) holds xkb2kmap and mapsmith. The list is
# $XKB_ROOT/rules/base.lst (default /usr/share/X11/xkb). JOBS conversions
# run side by side (default 2).
#
# Exit status: 0 when every compiled pair converted without a warning, 1
# otherwise (the failing commands and their standard error are listed), 2 on
# a setup problem.
set -euo pipefail

jobs=2
if [[ ${1:-} == -j ]]; then
    jobs=$2
    shift 2
fi
if [[ ${1:-} == -h || ${1:-} == --help ]]; then
    sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
fi
build=${1:-$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)/build}
build=$(cd -- "$build" && pwd)
xkb2kmap=$build/xkb2kmap
mapsmith=$build/mapsmith
list=${XKB_ROOT:-/usr/share/X11/xkb}/rules/base.lst
for f in "$xkb2kmap" "$mapsmith"; do
    [[ -x $f ]] || { echo "not an executable: $f (build it first)" >&2; exit 2; }
done
[[ -r $list ]] || { echo "cannot read $list (install xkb-data)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mapsmith-xkb.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# "! layout" lines are "  NAME  Description"; "! variant" lines are
# "  NAME  LAYOUT: Description".
awk '
    /^!/ { section = $2; next }
    NF == 0 { next }
    section == "layout" { print $1 }
    section == "variant" { layout = $2; sub(/:$/, "", layout); print layout " " $1 }
' "$list" >"$work/pairs"

# Whether every line of xkb2kmap's standard error names the layout.
names_layout() {
    ! grep -v '^xkb2kmap: layout "' "$1" >/dev/null
}

# One pair: prints "ok", "ok lossy", "uncompiled" or "FAIL ..." with the
# evidence.
convert_one() {
    local layout=$1 variant=${2:-} out err status
    out=$work/$layout${variant:+-$variant}
    err=$out.err
    "$xkb2kmap" --no-compose "$layout" $variant >"$out.kmap" 2>"$out.xkb.err" || status=$?
    case ${status:-0} in
        0) ;;
        2) echo "uncompiled $layout $variant"; return 0 ;;
        *) echo "FAIL $layout $variant: xkb2kmap exit status $status"; cat "$out.xkb.err"; return 0 ;;
    esac
    names_layout "$out.xkb.err" || {
        echo "FAIL $layout $variant: an xkb2kmap message does not name the layout"
        cat "$out.xkb.err"; return 0; }
    local lossy=
    [[ -s $out.xkb.err ]] && lossy=" lossy"
    # The compose rules are checked with the default locale, once per layout.
    if [[ -z $variant ]]; then
        "$xkb2kmap" "$layout" >"$out.kmap" 2>"$out.xkb.err" || {
            echo "FAIL $layout: xkb2kmap with compose rules failed"; cat "$out.xkb.err"; return 0; }
        names_layout "$out.xkb.err" || {
            echo "FAIL $layout: an xkb2kmap message does not name the layout"
            cat "$out.xkb.err"; return 0; }
    fi
    status=0
    "$mapsmith" /dev/stdin "$out.vmap" <"$out.kmap" 2>"$err" || status=$?
    if ((status != 0)) || [[ -s $err ]]; then
        echo "FAIL $layout $variant: mapsmith exit status $status"
        head -n 5 "$err"
    else
        echo "ok$lossy"
    fi
    rm -f "$out.kmap" "$out.vmap" "$err" "$out.xkb.err"
}
export -f convert_one names_layout
export work xkb2kmap mapsmith

SECONDS=0
xargs -P "$jobs" -L 1 bash -c 'convert_one "$@"' _ <"$work/pairs" >"$work/results"
total=$(wc -l <"$work/pairs")
ok=$(grep -c '^ok' "$work/results" || true)
lossy=$(grep -c '^ok lossy$' "$work/results" || true)
uncompiled=$(grep -c '^uncompiled' "$work/results" || true)
failed=$(grep -c '^FAIL' "$work/results" || true)
echo "base.lst: $total layouts and variants: $ok converted without a warning ($lossy of them lose characters or dead keys that xkb2kmap names), $uncompiled not compiled by libxkbcommon, $failed failed ($SECONDS s)"
if ((uncompiled > 0)); then
    grep '^uncompiled' "$work/results" | sed 's/^/  /'
fi
if ((failed > 0)); then
    grep -v -e '^ok' -e '^uncompiled' "$work/results"
    exit 1
fi
