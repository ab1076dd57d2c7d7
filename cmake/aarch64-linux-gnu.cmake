# Cross build for 64-bit Arm Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); the built programs run under qemu-aarch64
# (qemu-user), which also runs the tests:
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DMAPSMITH_GTEST_SOURCE_DIR=/usr/src/googletest
#
# tools/check_aarch64.sh does all of it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(MAPSMITH_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers only from the Arm sysroot, programs from the host.
set(CMAKE_FIND_ROOT_PATH ${MAPSMITH_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without binfmt support (usual in a container) an Arm binary runs only when
# started through qemu, told where the Arm dynamic loader and libraries are.
#
# The C library must come from the same build as the loader in the sysroot.
# Installing zlib1g:arm64 also installs Debian's libc6:arm64 in
# /lib/aarch64-linux-gnu, which the loader would search before the sysroot's
# lib folder; the two differ in their Debian revision, and a forked child of a
# test then hangs. The loader searches LD_LIBRARY_PATH first.
find_program(MAPSMITH_QEMU_AARCH64 qemu-aarch64)
if(MAPSMITH_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MAPSMITH_QEMU_AARCH64} -L ${MAPSMITH_AARCH64_SYSROOT}
        -E LD_LIBRARY_PATH=${MAPSMITH_AARCH64_SYSROOT}/lib)
endif()
