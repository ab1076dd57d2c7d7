#!/usr/bin/env bash
# Cross-builds mapsmith for another kind of machine with Debian's cross
# compiler, with warnings as errors, checks that the programs are built for
# that machine, and runs the whole test suite under qemu-user: the test
# program and every program the tests start (mapsmith, vmapdump, the shared
# object's launcher) run through qemu.
#
# Usage: tools/check_cross.sh [--install-only | --list-packages] ARCH [build-dir]
#                                   (default build dir: build-ARCH)
#
#   aarch64  64-bit Arm, as on Android (arm64-v8a): the shared-object form
#            (libmapsmith.so and its launcher tests) is built and tested too
#   armhf    32-bit Arm with hardware floating point, as on most embedded
#            Linux boards: 32-bit size_t, pointers and long
#   s390x    IBM Z, a big-endian machine: the vmap format's byte order is the
#            machine's own there
#
# As root it first installs what it needs on the host with apt-get: the cross
# compiler, qemu-user, pkg-config and GoogleTest's sources (built here with
# the cross compiler). The libraries the programs link for ARCH (zlib, and
# libxkbcommon for xkb2kmap) are not installed: their Debian packages are
# downloaded and unpacked into build-dir/sysroot, which the build links
# against and qemu loads them from. Installing them through multiarch would
# need every shared dependency of the host and the target at the same
# version, which Debian's archive does not promise (its security archive
# builds no s390x for bookworm). The build directory is configured anew each
# time; delete it for a build from scratch. JOBS (default 2) sets the
# parallel build and test jobs. --install-only stops after installing and
# unpacking, so that several checks can then run side by side without
# contending for apt's lock; --list-packages prints what would be installed
# and fetched.
set -euo pipefail
cd "$(dirname -- "${BASH_SOURCE[0]}")/.."
# shellcheck source-path=SCRIPTDIR source=check_common.sh
source tools/check_common.sh

check_mode "$@"
set -- "${args[@]}"
arch=${1:-}
case "$arch" in
aarch64) triplet=aarch64-linux-gnu debarch=arm64
    elf=(ELF64 "little endian" "AArch64") ;;
armhf) triplet=arm-linux-gnueabihf debarch=armhf
    elf=(ELF32 "little endian" "ARM" "hard-float ABI") ;;
s390x) triplet=s390x-linux-gnu debarch=s390x
    elf=(ELF64 "big endian" "IBM S/390") ;;
*)
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0" >&2
    exit 2
    ;;
esac
build=${2:-build-$arch}
jobs=${JOBS:-2}

sysroot=$PWD/$build/sysroot
fetch_target_packages "$debarch" "$sysroot" zlib1g zlib1g-dev libxkbcommon0 libxkbcommon-dev
need_packages cmake make "g++-$triplet" qemu-user pkg-config googletest
[[ $mode == all ]] || exit 0

cmake_args=(-DMAPSMITH_CROSS_DEPS="$sysroot")
if [[ $arch == aarch64 ]]; then
    cmake_args+=(-DMAPSMITH_SHARED_MAIN=ON)
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$triplet.cmake" \
    -DMAPSMITH_GTEST_SOURCE_DIR=/usr/src/googletest -DMAPSMITH_WERROR=ON "${cmake_args[@]}"
cmake --build "$build" -j"$jobs"
for program in mapsmith vmapdump xkb2kmap; do
    header=$("$triplet-readelf" -h "$build/$program")
    for want in "${elf[@]}"; do
        if ! grep -q "$want" <<<"$header"; then
            echo "$build/$program is not a program for $arch (no '$want' in its ELF header):" >&2
            echo "$header" >&2
            exit 1
        fi
    done
done
echo "$build/mapsmith, $build/vmapdump and $build/xkb2kmap: ${elf[*]}"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
