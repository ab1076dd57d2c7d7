# The part shared by the cross toolchain files (aarch64-linux-gnu.cmake,
# arm-linux-gnueabihf.cmake, s390x-linux-gnu.cmake), which set
# MAPSMITH_CROSS_TRIPLET (the GNU triplet, also Debian's multiarch folder
# name), MAPSMITH_CROSS_PROCESSOR and MAPSMITH_CROSS_QEMU, then include this.
#
# Debian's cross compilers (g++-<triplet>) find the target's C and C++
# libraries in /usr/<triplet>. The other libraries the programs link (zlib,
# and libxkbcommon for xkb2kmap) come from the target's Debian packages
# unpacked into one folder, MAPSMITH_CROSS_DEPS (tools/check_cross.sh
# downloads them into build-dir/sysroot): found there by find_package() and
# pkg-config, and loaded from there under qemu. Nothing of the target's
# architecture needs to be installed on the host.
#
# tools/check_cross.sh builds and tests with these files.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${MAPSMITH_CROSS_PROCESSOR})

set(MAPSMITH_CROSS_SYSROOT /usr/${MAPSMITH_CROSS_TRIPLET})
set(CMAKE_C_COMPILER ${MAPSMITH_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MAPSMITH_CROSS_TRIPLET}-g++)
set(MAPSMITH_CROSS_DEPS "" CACHE PATH "Folder with the target's unpacked library packages")
# try_compile() projects read this file again and need the folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MAPSMITH_CROSS_DEPS)

# Libraries and headers only for the target, programs from the host. The
# unpacked packages keep Debian's multiarch folders (usr/lib/<triplet>),
# which find_library() searches once it knows the library architecture. The
# host's own / is not searched: a library of the target installed there
# through multiarch would bring a C library of another build than the
# toolchain's.
set(CMAKE_LIBRARY_ARCHITECTURE ${MAPSMITH_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${MAPSMITH_CROSS_SYSROOT})
set(library_path ${MAPSMITH_CROSS_SYSROOT}/lib)
if(MAPSMITH_CROSS_DEPS)
    list(APPEND CMAKE_FIND_ROOT_PATH ${MAPSMITH_CROSS_DEPS})
    list(APPEND library_path ${MAPSMITH_CROSS_DEPS}/usr/lib/${MAPSMITH_CROSS_TRIPLET}
         ${MAPSMITH_CROSS_DEPS}/lib/${MAPSMITH_CROSS_TRIPLET})
    # pkg-config reads only the target's .pc files, and puts the folder in
    # front of the paths they name.
    set(ENV{PKG_CONFIG_LIBDIR}
        "${MAPSMITH_CROSS_DEPS}/usr/lib/${MAPSMITH_CROSS_TRIPLET}/pkgconfig:${MAPSMITH_CROSS_DEPS}/usr/share/pkgconfig")
    set(ENV{PKG_CONFIG_SYSROOT_DIR} ${MAPSMITH_CROSS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without binfmt support (usual in a container) a foreign program runs only
# when started through qemu, told where the target's dynamic loader and
# libraries are. ctest and the tests start every program through this. The
# loader searches LD_LIBRARY_PATH before anything else, so the toolchain's C
# library is the one loaded even where the host has a multiarch one.
string(REPLACE ";" ":" library_path "${library_path}")
find_program(MAPSMITH_CROSS_QEMU_PROGRAM ${MAPSMITH_CROSS_QEMU})
if(MAPSMITH_CROSS_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${MAPSMITH_CROSS_QEMU_PROGRAM} -L ${MAPSMITH_CROSS_SYSROOT}
        -E LD_LIBRARY_PATH=${library_path})
endif()
