# The packages that cpack makes, both named with the project's version:
#   cpack -G DEB                           mapsmith_<version>_<arch>.deb
#   cpack --config CPackSourceConfig.cmake mapsmith-<version>.tar.gz
#   cpack --config CPackLayoutsConfig.cmake mapsmith-layouts_<version>_all.deb
# tools/check_package.sh builds both and checks them.

set(CPACK_PACKAGE_NAME mapsmith)
set(CPACK_PACKAGE_VENDOR "The mapsmith authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Linux console keymaps into Vyro keyboard maps")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB)

# The Debian package. Whoever publishes it sets the maintainer.
set(MAPSMITH_PACKAGE_MAINTAINER "The mapsmith authors <mapsmith@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MAPSMITH_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Its first line is CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "mapsmith reads Linux console keymaps (the text syntax of the kernel keyboard
loader: .kmap files and the .inc fragments they include) and writes the
keyboard-map and compose tables of the Vyro evdev keyboard handler, as a
compact binary vmap file or as a C++ header.
.
vmapdump checks a vmap file and prints its tables.
.
xkb2kmap writes an XKB layout (as /etc/default/keyboard names it), compiled
by libxkbcommon, as a console keymap that mapsmith converts without a
warning.")
if(MAPSMITH_XKB2KMAP)
    # libxkbcommon itself is found by dpkg-shlibdeps; the layouts it compiles
    # and the Compose tables are data that xkb2kmap reads at run time.
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "xkb-data")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libx11-data")
endif()
# Debian's layout beyond what `cmake --install` puts in place: compressed
# manual pages, and the copyright file and changelog in the package's
# documentation folder.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianLayout.cmake)
set(CPACK_MAPSMITH_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_MAPSMITH_STRIP ${CMAKE_STRIP})

# The source tarball: the tracked files. What the checkout's .gitignore keeps
# out of git stays out here too (tools/check_package.sh compares the list with
# `git ls-files`).
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME mapsmith-${PROJECT_VERSION})
# Anchored at the source folder (whose own path may hold "build"), with its
# regular-expression characters in brackets: backslashes would not survive
# the trip through CPackSourceConfig.cmake.
string(REGEX REPLACE "([.+*?()|$])" "[\\1]" mapsmith_source_re "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
    "^${mapsmith_source_re}/[.]git(/|$)"
    "^${mapsmith_source_re}/build[^/]*/"
    "^${mapsmith_source_re}/out/"
    "^${mapsmith_source_re}/[^/]*[.]vmap$"
    "^${mapsmith_source_re}/examples/[^/]*[.]vmap$"
    "/__pycache__/")

# The main package holds what installs without a component; the catalog is
# the package of its own below.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};mapsmith;Unspecified;/")

include(CPack)

# mapsmith-layouts_<version>_all.deb, the catalog of every layout (built with
# -DMAPSMITH_LAYOUTS=ON): cpack --config CPackLayoutsConfig.cmake. The same
# settings as the main package but for what differs; the same Debian layout
# (copyright, changelog) is given to it.
file(WRITE ${PROJECT_BINARY_DIR}/CPackLayoutsConfig.cmake
"include(\"${PROJECT_BINARY_DIR}/CPackConfig.cmake\")
set(CPACK_PACKAGE_NAME mapsmith-layouts)
set(CPACK_INSTALL_CMAKE_PROJECTS \"${PROJECT_BINARY_DIR};mapsmith;layouts;/\")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"every keyboard layout as a ready Vyro keyboard map, with a gallery\")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION \"Every XKB layout and variant of xkb-data and every console keymap of
console-data, converted by mapsmith: for each its vmap file, its console
keymap and a picture of the keyboard, with index.json and a gallery page
(index.html, opened from disk) to search them by name, language, country
or by the character they type.\")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS \"\")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS \"\")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS mapsmith)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
")
