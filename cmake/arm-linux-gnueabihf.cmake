# Cross build for 32-bit Arm Linux, hard float (Debian armhf) with Debian's
# cross compiler (g++-arm-linux-gnueabihf); the programs and the tests run
# under qemu-arm (qemu-user):
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
#         -DMAPSMITH_GTEST_SOURCE_DIR=/usr/src/googletest -DMAPSMITH_CROSS_DEPS=$PWD/build-armhf/sysroot
#
# (the target's zlib and libxkbcommon unpacked in that folder). tools/check_cross.sh
# armhf installs and fetches what it needs and does all of it.
set(MAPSMITH_CROSS_TRIPLET arm-linux-gnueabihf)
set(MAPSMITH_CROSS_PROCESSOR arm)
set(MAPSMITH_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
