# Native build with clang and LLVM's C++ library, libc++, instead of GCC's
# libstdc++ (Debian's clang and libc++-dev): it catches code that leans on
# one standard library's extras or its transitive includes.
#
#   cmake -S . -B build-libcxx -DCMAKE_TOOLCHAIN_FILE=cmake/clang-libcxx.cmake \
#         -DMAPSMITH_GTEST_SOURCE_DIR=/usr/src/googletest
#
# GoogleTest is built from its sources here: Debian's libgtest is built
# against libstdc++ and does not link with libc++ code. tools/check_libcxx.sh
# installs what it needs and does all of it.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
# Debug information as DWARF 4: clang 14 writes version 5 by default, parts of
# which Debian 12's valgrind (3.19) cannot read, and the valgrind tests fail
# before they start.
set(CMAKE_C_FLAGS_INIT -gdwarf-4)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++ -gdwarf-4")
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT -stdlib=libc++)
endforeach()
