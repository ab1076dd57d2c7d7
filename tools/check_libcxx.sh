#!/usr/bin/env bash
# Builds mapsmith with clang and LLVM's C++ library, libc++, in place of GCC
# and libstdc++, with warnings as errors, checks that the programs use
# libc++, and runs the whole test suite: code that compiles only because one
# standard library includes more than it must, or behaves differently on
# another one, fails here.
#
# Usage: tools/check_libcxx.sh [--install-only | --list-packages] [build-dir]
#                                   (default build dir: build-libcxx)
#
# As root it first installs what it needs with apt-get: clang, libc++ and
# GoogleTest's sources (built here against libc++: Debian's libgtest is built
# against libstdc++ and does not link with libc++ code). The build directory
# is configured anew each time; delete it for a build from scratch. JOBS
# (default 2) sets the parallel build and test jobs. --install-only stops
# after installing; --list-packages prints what would be installed.
set -euo pipefail
cd "$(dirname -- "${BASH_SOURCE[0]}")/.."
# shellcheck source-path=SCRIPTDIR source=check_common.sh
source tools/check_common.sh
check_mode "$@"
set -- "${args[@]}"
build=${1:-build-libcxx}
jobs=${JOBS:-2}

need_packages cmake make clang libc++-dev libc++abi-dev googletest zlib1g-dev
[[ $mode == all ]] || exit 0

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/clang-libcxx.cmake" \
    -DMAPSMITH_GTEST_SOURCE_DIR=/usr/src/googletest -DMAPSMITH_WERROR=ON
cmake --build "$build" -j"$jobs"
# libc++ keeps its names in the inline namespace std::__1, libstdc++ never.
for program in mapsmith vmapdump tests/mapsmith_tests; do
    if ! nm -C "$build/$program" | grep 'std::__1::' >/dev/null; then
        echo "$build/$program is not built with libc++" >&2
        exit 1
    fi
done
ctest --test-dir "$build" --output-on-failure -j"$jobs"
