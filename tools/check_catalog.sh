#!/usr/bin/env bash
# The whole catalog of the machine's layouts, made and checked:
#   1. mapsmith-catalog BUILD_DIR/catalog, from an empty folder;
#   2. a second run over it rewrites nothing (every file keeps its inode:
#      a written file is always a new one, renamed into place);
#   3. index.json against the files, and every console vmap byte for byte
#      against mapsmith on its keymap (tests/catalog_check.py);
#   4. every XKB vmap against libxkbcommon, state by state (the xkb2kmap
#      tests' CatalogStates test);
#   5. the gallery page in headless Chromium (tests/gallery_browser.py), its
#      screenshots kept in SHOT_DIR.
#
# Usage: tools/check_catalog.sh [BUILD_DIR [SHOT_DIR]]
#
# BUILD_DIR (default build) holds mapsmith-catalog, mapsmith and
# tests/xkb2kmap_tests; SHOT_DIR defaults to build-logs/gallery. Exit status
# 0 when every step passes, 1 otherwise, 2 on a setup problem.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} == -h || ${1:-} == --help ]]; then
    sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
fi
build=${1:-build}
shots=${2:-build-logs/gallery}
for f in "$build/mapsmith-catalog" "$build/mapsmith" "$build/tests/xkb2kmap_tests"; do
    [[ -x $f ]] || { echo "not an executable: $f (build it first)" >&2; exit 2; }
done
catalog=$build/catalog
rm -rf -- "$catalog"

SECONDS=0
"$build/mapsmith-catalog" "$catalog"
echo "catalog made in $SECONDS s"

inodes() { find "$catalog" -type f -printf '%i %p\n' | sort; }
inodes >"$build/catalog-inodes.before"
SECONDS=0
"$build/mapsmith-catalog" --quiet "$catalog"
inodes >"$build/catalog-inodes.after"
if ! cmp -s "$build/catalog-inodes.before" "$build/catalog-inodes.after"; then
    echo "FAIL: a second run rewrote files:" >&2
    diff "$build/catalog-inodes.before" "$build/catalog-inodes.after" | head -n 10 >&2
    exit 1
fi
echo "a second run rewrote nothing ($SECONDS s)"

python3 tests/catalog_check.py "$catalog" "$build/mapsmith"
MAPSMITH_CATALOG_DIR=$(cd "$catalog" && pwd) "$build/tests/xkb2kmap_tests" \
    --gtest_filter='CatalogStates.*' --gtest_brief=1
python3 tests/gallery_browser.py "$catalog" "$shots"
