# The mapsmith package for find_package(mapsmith): the imported programs
# mapsmith::mapsmith and mapsmith::vmapdump (and mapsmith::xkb2kmap when it
# was built), and mapsmith_add_vmap().

include("${CMAKE_CURRENT_LIST_DIR}/mapsmithTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/mapsmithFunctions.cmake")
