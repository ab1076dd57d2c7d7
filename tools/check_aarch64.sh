#!/usr/bin/env bash
# Build mapsmith for 64-bit Arm Linux with Debian's cross compiler and run the
# whole test suite under qemu-aarch64, with the shared-object form (the one
# shipped on Android) and its launcher tests included.
#
# Usage: tools/check_aarch64.sh [build-dir]     (default: build-aarch64)
#
# As root it first installs what it needs with apt-get: the cross compiler,
# qemu-user, GoogleTest's sources, which are built here with the cross
# compiler, and zlib for arm64 from Debian's multiarch packages. The build directory is configured anew each time; delete it for a
# build from scratch.
set -euo pipefail
cd "$(dirname -- "${BASH_SOURCE[0]}")/.."
build=${1:-build-aarch64}

packages=(cmake make g++-aarch64-linux-gnu qemu-user googletest zlib1g-dev:arm64)
missing=()
for pkg in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
    if ((EUID != 0)); then
        echo "missing packages (install them as root): ${missing[*]}" >&2
        exit 2
    fi
    export DEBIAN_FRONTEND=noninteractive
    dpkg --add-architecture arm64
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# zlib's arm64 library lies in the host's multiarch folder, outside the Arm
# sysroot, and its headers in /usr/include, which must not join a cross
# build's include path: the build gets a folder of its own with just them.
mkdir -p "$build/zlib-include"
ln -sf /usr/include/zlib.h /usr/include/zconf.h "$build/zlib-include/"
zlib_include=$(cd -- "$build/zlib-include" && pwd)
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
    -DMAPSMITH_GTEST_SOURCE_DIR=/usr/src/googletest -DMAPSMITH_SHARED_MAIN=ON -DMAPSMITH_WERROR=ON \
    -DZLIB_INCLUDE_DIR="$zlib_include" \
    -DZLIB_LIBRARY=/usr/lib/aarch64-linux-gnu/libz.so
cmake --build "$build" -j2
aarch64-linux-gnu-readelf -h "$build/mapsmith" | grep -q "Machine: *AArch64" || {
    echo "$build/mapsmith is not an aarch64 program" >&2
    exit 1
}
ctest --test-dir "$build" --output-on-failure -j2
