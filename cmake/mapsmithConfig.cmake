# The mapsmith package for find_package(mapsmith): the imported programs
# mapsmith::mapsmith and mapsmith::vmapdump (and mapsmith::xkb2kmap when it
# was built), and mapsmith_add_vmap(); and MAPSMITH_LAYOUTS_DIR, the catalog
# of every layout (vmaps, keymaps, pictures, index.json and the gallery
# index.html) when the package mapsmith-layouts is installed beside it, else
# unset.

include("${CMAKE_CURRENT_LIST_DIR}/mapsmithTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/mapsmithFunctions.cmake")

# lib/cmake/mapsmith -> share/mapsmith/layouts under the same prefix.
get_filename_component(_mapsmith_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(EXISTS "${_mapsmith_prefix}/share/mapsmith/layouts/index.json")
    set(MAPSMITH_LAYOUTS_DIR "${_mapsmith_prefix}/share/mapsmith/layouts")
endif()
unset(_mapsmith_prefix)
