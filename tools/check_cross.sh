#!/usr/bin/env bash
# Cross-builds mapsmith for another kind of machine with Debian's cross
# compiler, with warnings as errors, checks that the programs are built for
# that machine, and runs the whole test suite under qemu-user: the test
# program and every program the tests start (mapsmith, vmapdump, the shared
# object's launcher) run through qemu.
#
# Usage: tools/check_cross.sh [--install-only] ARCH [build-dir]
#                                   (default build dir: build-ARCH)
#
#   aarch64  64-bit Arm, as on Android (arm64-v8a): the shared-object form
#            (libmapsmith.so and its launcher tests) is built and tested too
#   armhf    32-bit Arm with hardware floating point, as on most embedded
#            Linux boards: 32-bit size_t, pointers and long
#   s390x    IBM Z, a big-endian machine: the vmap format's byte order is the
#            machine's own there
#
# As root it first installs what it needs with apt-get: the cross compiler,
# qemu-user, GoogleTest's sources (built here with the cross compiler) and
# zlib for ARCH from Debian's multiarch packages (dpkg --add-architecture).
# Where the archive cannot install that zlib beside the host's (Debian's
# security archive no longer builds s390x for bookworm, so the host's zlib1g
# can be newer than any s390x one), the target's zlib packages are unpacked
# into the build directory instead. The build directory is configured anew
# each time; delete it for a build from scratch. JOBS (default 2) sets the
# parallel build and test jobs. --install-only stops after installing, so
# that several checks can then run side by side without contending for
# apt's lock.
set -euo pipefail
cd "$(dirname -- "${BASH_SOURCE[0]}")/.."
# shellcheck source-path=SCRIPTDIR source=check_common.sh
source tools/check_common.sh

install_only=0
if [[ ${1:-} == --install-only ]]; then
    install_only=1
    shift
fi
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

packages=(cmake make "g++-$triplet" qemu-user googletest)
cmake_args=()
if ! dpkg-query -W -f='${Status}' "zlib1g-dev:$debarch" 2>/dev/null | grep -q "install ok installed"; then
    if ((EUID == 0)) && ! dpkg --print-foreign-architectures | grep -qx "$debarch"; then
        dpkg --add-architecture "$debarch"
        apt-get update -qq
    fi
    host_zlib=$(dpkg-query -W -f='${Version}' "zlib1g:$(dpkg --print-architecture)")
    target_zlib=$(apt-cache policy "zlib1g:$debarch" | awk '/Candidate:/ { print $2 }')
    unpacked=$PWD/$build/zlib
    if [[ ! -f $unpacked/usr/lib/$triplet/libz.a ]] && { ((EUID != 0)) || [[ $target_zlib == "$host_zlib" ]]; }; then
        packages+=("zlib1g-dev:$debarch")
    else
        # Unpacked, not installed: the programs link its static library, so
        # nothing of it is needed at run time.
        if [[ ! -f $unpacked/usr/lib/$triplet/libz.a ]]; then
            echo "zlib1g:$debarch $target_zlib cannot be installed beside zlib1g $host_zlib: unpacking it into $unpacked"
            rm -rf "$unpacked" && mkdir -p "$unpacked/debs"
            (cd "$unpacked/debs" && apt-get download -qq -o APT::Sandbox::User=root "zlib1g:$debarch" "zlib1g-dev:$debarch")
            for deb in "$unpacked"/debs/*.deb; do dpkg -x "$deb" "$unpacked"; done
        fi
        cmake_args+=(-DZLIB_INCLUDE_DIR="$unpacked/usr/include" -DZLIB_LIBRARY="$unpacked/usr/lib/$triplet/libz.a")
    fi
fi
need_packages "${packages[@]}"
((install_only)) && exit 0

if [[ $arch == aarch64 ]]; then
    cmake_args+=(-DMAPSMITH_SHARED_MAIN=ON)
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$triplet.cmake" \
    -DMAPSMITH_GTEST_SOURCE_DIR=/usr/src/googletest -DMAPSMITH_WERROR=ON "${cmake_args[@]}"
cmake --build "$build" -j"$jobs"
for program in mapsmith vmapdump; do
    header=$("$triplet-readelf" -h "$build/$program")
    for want in "${elf[@]}"; do
        if ! grep -q "$want" <<<"$header"; then
            echo "$build/$program is not a program for $arch (no '$want' in its ELF header):" >&2
            echo "$header" >&2
            exit 1
        fi
    done
done
echo "$build/mapsmith and $build/vmapdump: ${elf[*]}"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
