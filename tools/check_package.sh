#!/usr/bin/env bash
# Build the release packages with cpack and check them as a user would get
# them: the Debian package mapsmith_<version>_<arch>.deb, the catalog of every
# layout mapsmith-layouts_<version>_all.deb and the source tarball
# mapsmith-<version>.tar.gz.
#
# Usage: tools/check_package.sh [--install-only | --list-packages] [build-dir]
#                                               (default: build-package)
#
# The programs are built in Release mode with Debian's build flags (hardening
# included), as a Debian build would make them. Then:
#   - the .deb's name, control fields and file list (`dpkg-deb -c`): exactly
#     the programs, the compressed manual pages, the CMake package files,
#     the copyright file and changelog.gz, owned by root, modes 755/644;
#   - the .deb unpacked with `dpkg -x` into a throw-away root, where the
#     installed mapsmith converts the example to the same bytes as the built
#     one, the installed vmapdump reads the result and tells the version,
#     and the installed xkb2kmap writes a layout that mapsmith converts
#     without a warning;
#   - a small project that finds the unpacked CMake package with
#     find_package(mapsmith) and converts the example with
#     mapsmith_add_vmap(), through the unpacked program, to the same bytes,
#     and a layout of the unpacked catalog through MAPSMITH_LAYOUTS_DIR;
#   - mapsmith-layouts: architecture all, the catalog under
#     /usr/share/mapsmith/layouts (index.json, index.html, each layout's
#     files) and its copyright file and changelog;
#   - lintian on both .debs: any error fails, warnings are printed;
#   - the tarball holds exactly the files that git tracks, or would (in a
#     git checkout).
# As root it first installs what it needs with apt-get.
set -euo pipefail
cd "$(dirname -- "${BASH_SOURCE[0]}")/.."
# shellcheck source-path=SCRIPTDIR source=check_common.sh
source tools/check_common.sh
check_mode "$@"
set -- "${args[@]}"
build=${1:-build-package}

need_packages cmake make g++ dpkg-dev file lintian libxkbcommon-dev xkb-data libx11-data pkg-config
[[ $mode == all ]] || exit 0

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

echo "== building the packages in $build"
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMAPSMITH_TESTS=OFF -DMAPSMITH_WERROR=ON \
    -DMAPSMITH_LAYOUTS=ON \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$build" -j2
rm -f "$build"/*.deb "$build"/*.tar.gz
(cd "$build" && cpack -G DEB >/dev/null && cpack --config CPackLayoutsConfig.cmake >/dev/null &&
    cpack --config CPackSourceConfig.cmake >/dev/null)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$build/mapsmith_${version}_${arch}.deb"
layouts_deb="$build/mapsmith-layouts_${version}_all.deb"
tarball="$build/mapsmith-${version}.tar.gz"
[[ -n "$version" ]] || fail "no project version in $build/CMakeCache.txt"
[[ -f "$deb" ]] || { fail "no $deb; cpack made: $(ls "$build"/*.deb 2>/dev/null)"; exit 1; }

echo "== dpkg-deb -c $deb"
dpkg-deb -c "$deb"

echo "== control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == mapsmith ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version: $(field Version), not $version"
[[ "$(field Architecture)" == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ "$(field Section)" == utils ]] || fail "Section: $(field Section)"
# dpkg-shlibdeps found the C library that the programs link.
[[ "$(field Depends)" == *"libc6 (>= "* ]] || fail "Depends: '$(field Depends)' names no libc6"
# xkb2kmap: libxkbcommon (found by dpkg-shlibdeps) and the layouts it reads.
[[ "$(field Depends)" == *"libxkbcommon0 (>= "* ]] || fail "Depends: '$(field Depends)' names no libxkbcommon0"
[[ "$(field Depends)" == *"xkb-data"* ]] || fail "Depends: '$(field Depends)' names no xkb-data"
[[ "$(field Recommends)" == *"libx11-data"* ]] || fail "Recommends: '$(field Recommends)' names no libx11-data"
field Depends

echo "== files"
expected=(
    ./usr/bin/mapsmith
    ./usr/bin/mapsmith-catalog
    ./usr/bin/vmapdump
    ./usr/bin/xkb2kmap
    ./usr/share/doc/mapsmith/changelog.gz
    ./usr/share/doc/mapsmith/copyright
    ./usr/share/man/man1/mapsmith.1.gz
    ./usr/share/man/man1/mapsmith-catalog.1.gz
    ./usr/share/man/man1/vmapdump.1.gz
    ./usr/share/man/man1/xkb2kmap.1.gz
    ./usr/lib/cmake/mapsmith/mapsmithConfig.cmake
    ./usr/lib/cmake/mapsmith/mapsmithConfigVersion.cmake
    ./usr/lib/cmake/mapsmith/mapsmithFunctions.cmake
    ./usr/lib/cmake/mapsmith/mapsmithTargets.cmake
    ./usr/lib/cmake/mapsmith/mapsmithTargets-release.cmake
)
listing=$(dpkg-deb -c "$deb")
declare -A seen=()
cmake_files=()
while read -r mode owner _size _date _time path _; do
    [[ "$owner" == root/root ]] || fail "$path is owned by $owner"
    case "$mode" in
        d*) [[ "$mode" == drwxr-xr-x ]] || fail "$path has mode $mode"; continue ;;
        -rwxr-xr-x) [[ "$path" == ./usr/bin/* ]] || fail "$path is executable" ;;
        -rw-r--r--) [[ "$path" != ./usr/bin/* ]] || fail "$path is not executable" ;;
        *) fail "$path has mode $mode" ;;
    esac
    seen[$path]=1
    if [[ "$path" =~ ^\./usr/lib/([^/]+/)?cmake/mapsmith/[^/]+\.cmake$ ]]; then
        cmake_files+=("$path")
    elif [[ ! " ${expected[*]} " == *" $path "* ]]; then
        fail "unexpected file in the package: $path"
    fi
done <<<"$listing"
for path in "${expected[@]}"; do
    [[ -n "${seen[$path]:-}" ]] || fail "missing from the package: $path"
done

root=$(mktemp -d "${TMPDIR:-/tmp}/mapsmith-package.XXXXXX")
trap 'rm -rf -- "$root"' EXIT
dpkg -x "$deb" "$root"

if ((${#cmake_files[@]})); then
    # The CMake package's version file tells the project's version.
    version_file=$(printf '%s\n' "${cmake_files[@]}" | grep -i 'config-\?version\.cmake$' || true)
    if [[ -z "$version_file" ]]; then
        fail "the CMake package has no version file: ${cmake_files[*]}"
    elif ! grep -q "PACKAGE_VERSION \"$version\"" "$root/$version_file"; then
        fail "$version_file does not give version $version"
    fi
fi

echo "== the installed programs (dpkg -x into $root)"
out=$(mktemp -d "$root/run.XXXXXX")
if ! "$root/usr/bin/mapsmith" examples/us.kmap "$out/us.vmap" 2>"$out/err"; then
    fail "the installed mapsmith failed on examples/us.kmap: $(cat "$out/err")"
fi
[[ ! -s "$out/err" ]] || fail "the installed mapsmith warned: $(cat "$out/err")"
"$build/mapsmith" examples/us.kmap "$out/built.vmap" || fail "the built mapsmith failed"
cmp -s "$out/us.vmap" "$out/built.vmap" ||
    fail "the installed mapsmith's output differs from the built one's"
"$root/usr/bin/vmapdump" "$out/us.vmap" >/dev/null ||
    fail "the installed vmapdump does not read the installed mapsmith's output"
reported=$("$root/usr/bin/vmapdump" --version) || true
[[ "$reported" == "vmapdump $version" ]] || fail "vmapdump --version: $reported"
"$root/usr/bin/xkb2kmap" --from /dev/null >/dev/null 2>&1 && fail "xkb2kmap took a file without XKBLAYOUT"
if ! "$root/usr/bin/xkb2kmap" de -o "$out/de.kmap" 2>"$out/xkb.err"; then
    fail "the installed xkb2kmap failed on de: $(cat "$out/xkb.err")"
elif ! "$root/usr/bin/mapsmith" "$out/de.kmap" "$out/de.vmap" 2>"$out/err" || [[ -s "$out/err" ]]; then
    fail "the installed mapsmith did not convert xkb2kmap's de without a warning: $(cat "$out/err")"
fi
reported=$("$root/usr/bin/xkb2kmap" --version) || true
[[ "$reported" == "xkb2kmap $version" ]] || fail "xkb2kmap --version: $reported"
reported=$("$root/usr/bin/mapsmith-catalog" --version) || true
[[ "$reported" == "mapsmith-catalog $version" ]] || fail "mapsmith-catalog --version: $reported"
for page in mapsmith vmapdump xkb2kmap mapsmith-catalog; do
    title=$(gzip -dc "$root/usr/share/man/man1/$page.1.gz" | head -n 1) || true
    [[ "$title" == *"\"mapsmith $version\""* ]] || fail "$page.1.gz title line: $title"
done
{ gzip -dc "$root/usr/share/doc/mapsmith/changelog.gz" || true; } | head -n 1 | grep -q "^mapsmith ($version) " ||
    fail "changelog.gz does not start with version $version"
grep -qs "^License: Expat$" "$root/usr/share/doc/mapsmith/copyright" ||
    fail "the copyright file names no license"

echo "== $layouts_deb"
if [[ ! -f "$layouts_deb" ]]; then
    fail "no $layouts_deb; cpack made: $(ls "$build"/*.deb 2>/dev/null)"
else
    lfield() { dpkg-deb -f "$layouts_deb" "$1"; }
    [[ "$(lfield Package)" == mapsmith-layouts ]] || fail "Package: $(lfield Package)"
    [[ "$(lfield Version)" == "$version" ]] || fail "Version: $(lfield Version), not $version"
    [[ "$(lfield Architecture)" == all ]] || fail "Architecture: $(lfield Architecture)"
    [[ -z "$(lfield Depends)" ]] || fail "Depends: $(lfield Depends)"
    layouts_dir=./usr/share/mapsmith/layouts
    while read -r mode owner _size _date _time path _; do
        [[ "$owner" == root/root ]] || fail "$path is owned by $owner"
        case "$mode" in
            drwxr-xr-x | -rw-r--r--) ;;
            *) fail "$path has mode $mode" ;;
        esac
        case "$path" in
            ./ | ./usr/ | ./usr/share/ | ./usr/share/mapsmith/ | "$layouts_dir"/*) ;;
            ./usr/share/doc/ | ./usr/share/doc/mapsmith-layouts/) ;;
            ./usr/share/doc/mapsmith-layouts/copyright | ./usr/share/doc/mapsmith-layouts/changelog.gz) ;;
            *) fail "unexpected file in mapsmith-layouts: $path" ;;
        esac
    done < <(dpkg-deb -c "$layouts_deb")
    dpkg -x "$layouts_deb" "$root"
    for f in index.json index.html xkb/de.vmap xkb/de+nodeadkeys.kmap xkb/de.svg; do
        [[ -f "$root/usr/share/mapsmith/layouts/$f" ]] || fail "mapsmith-layouts has no $f"
    done
    cmp -s "$root/usr/share/mapsmith/layouts/xkb/de.vmap" "$out/de.vmap" ||
        fail "the catalog's de.vmap is not what the installed xkb2kmap and mapsmith make"
    echo "$(dpkg-deb -c "$layouts_deb" | wc -l) entries"
fi

echo "== the installed CMake package: find_package(mapsmith) and mapsmith_add_vmap()"
consumer="$root/consumer"
mkdir -p "$consumer"
cat >"$consumer/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(consumer NONE)
find_package(mapsmith $version EXACT REQUIRED)
mapsmith_add_vmap(us OUTPUT us.vmap INPUTS "$PWD/examples/us.kmap")
if(NOT MAPSMITH_LAYOUTS_DIR STREQUAL "$root/usr/share/mapsmith/layouts")
    message(FATAL_ERROR "MAPSMITH_LAYOUTS_DIR is '\${MAPSMITH_LAYOUTS_DIR}'")
endif()
mapsmith_add_vmap(de OUTPUT de.vmap INPUTS "\${MAPSMITH_LAYOUTS_DIR}/xkb/de.kmap")
EOF
if cmake -S "$consumer" -B "$consumer/build" -DCMAKE_PREFIX_PATH="$root/usr" >"$consumer/log" 2>&1 &&
    cmake --build "$consumer/build" --verbose >>"$consumer/log" 2>&1; then
    cmp -s "$consumer/build/us.vmap" "$out/built.vmap" ||
        fail "mapsmith_add_vmap's output differs from the built mapsmith's"
    cmp -s "$consumer/build/de.vmap" "$root/usr/share/mapsmith/layouts/xkb/de.vmap" ||
        fail "the catalog's de.kmap does not convert to the catalog's de.vmap"
    grep -q "$root/usr/bin/mapsmith " "$consumer/log" ||
        fail "the consumer did not run the packaged mapsmith: $(cat "$consumer/log")"
else
    fail "a project using the packaged CMake package failed: $(cat "$consumer/log")"
fi

echo "== lintian"
lintian_out="$root/lintian.txt"
lintian --fail-on error "$deb" "$layouts_deb" >"$lintian_out" 2>&1 || fail "lintian reports errors"
grep -v '^running with root privileges' "$lintian_out" || true

echo "== source tarball $tarball"
[[ -f "$tarball" ]] || fail "no $tarball"
if [[ -f "$tarball" ]] && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files, and new ones that git does not ignore either.
    diff <(git ls-files --cached --others --exclude-standard | sort) \
        <(tar -tzf "$tarball" | sed -n "s|^mapsmith-$version/||p" | grep -v '/$' | sort) ||
        fail "the tarball's files (>) differ from the tracked ones (<)"
fi

if ((failures)); then
    echo "check_package: $failures failed" >&2
    exit 1
fi
echo "check_package: $deb, $layouts_deb and $tarball are fine"
