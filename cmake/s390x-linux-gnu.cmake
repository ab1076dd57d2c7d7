# Cross build for IBM Z Linux (Debian s390x, big-endian) with Debian's cross
# compiler (g++-s390x-linux-gnu); the programs and the tests run under
# qemu-s390x (qemu-user):
#
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake \
#         -DMAPSMITH_GTEST_SOURCE_DIR=/usr/src/googletest -DMAPSMITH_CROSS_DEPS=$PWD/build-s390x/sysroot
#
# (the target's zlib and libxkbcommon unpacked in that folder). tools/check_cross.sh
# s390x installs and fetches what it needs and does all of it.
set(MAPSMITH_CROSS_TRIPLET s390x-linux-gnu)
set(MAPSMITH_CROSS_PROCESSOR s390x)
set(MAPSMITH_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
