# The part shared by the cross toolchain files (aarch64-linux-gnu.cmake,
# arm-linux-gnueabihf.cmake, s390x-linux-gnu.cmake), which set
# MAPSMITH_CROSS_TRIPLET (the GNU triplet, also Debian's multiarch folder
# name), MAPSMITH_CROSS_PROCESSOR and MAPSMITH_CROSS_QEMU, then include this.
#
# Debian's cross compilers (g++-<triplet>) find the target's C and C++
# libraries in /usr/<triplet>, and the target's packages installed through
# multiarch (dpkg --add-architecture, apt-get install zlib1g-dev:<arch>) in
# /usr/lib/<triplet> and /usr/include. The programs run under qemu-user.
#
# tools/check_cross.sh builds and tests with these files.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${MAPSMITH_CROSS_PROCESSOR})

set(MAPSMITH_CROSS_SYSROOT /usr/${MAPSMITH_CROSS_TRIPLET})
set(CMAKE_C_COMPILER ${MAPSMITH_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MAPSMITH_CROSS_TRIPLET}-g++)

# Libraries and headers only for the target, programs from the host. The
# target's multiarch packages live under / in folders named for the triplet,
# which find_library() searches before the plain lib folders once it knows
# the library architecture.
set(CMAKE_LIBRARY_ARCHITECTURE ${MAPSMITH_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${MAPSMITH_CROSS_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without binfmt support (usual in a container) a foreign program runs only
# when started through qemu, told where the target's dynamic loader and
# libraries are. ctest and the tests start every program through this.
#
# The C library must come from the same build as the loader in the sysroot.
# Once a multiarch package of the target is installed (zlib1g:<arch>), so is
# that architecture's libc6, in /lib/<triplet>, which the loader searches
# before the sysroot's lib folder; the two differ in their Debian revision,
# and a forked child of the test program then crashes or hangs. The loader
# searches LD_LIBRARY_PATH first.
find_program(MAPSMITH_CROSS_QEMU_PROGRAM ${MAPSMITH_CROSS_QEMU})
if(MAPSMITH_CROSS_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MAPSMITH_CROSS_QEMU_PROGRAM} -L ${MAPSMITH_CROSS_SYSROOT}
        -E LD_LIBRARY_PATH=${MAPSMITH_CROSS_SYSROOT}/lib)
endif()
