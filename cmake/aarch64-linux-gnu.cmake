# Cross build for 64-bit Arm Linux (Debian arm64) with Debian's cross compiler
# (g++-aarch64-linux-gnu); the programs and the tests run under qemu-aarch64
# (qemu-user):
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DMAPSMITH_GTEST_SOURCE_DIR=/usr/src/googletest -DMAPSMITH_CROSS_DEPS=$PWD/build-aarch64/sysroot
#
# (the target's zlib and libxkbcommon unpacked in that folder). tools/check_cross.sh
# aarch64 installs and fetches what it needs and does all of it.
set(MAPSMITH_CROSS_TRIPLET aarch64-linux-gnu)
set(MAPSMITH_CROSS_PROCESSOR aarch64)
set(MAPSMITH_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
