# mapsmith_add_vmap(): converting keymaps in a CMake build. Included by the
# installed package configuration (mapsmithConfig.cmake) and by mapsmith's own
# CMakeLists.txt, so that it works after find_package(mapsmith) and after
# add_subdirectory() alike; either way mapsmith::mapsmith names the program.
#
#   mapsmith_add_vmap(<target> OUTPUT <file> INPUTS <kmap>... [HEADER]
#                     [WORKING_DIRECTORY <dir>])
#
# Adds a custom command that converts the INPUTS (relative paths: to the
# current source directory) into OUTPUT (relative: to the current binary
# directory), with --header when HEADER is given, run in WORKING_DIRECTORY
# (default: the current binary directory), where mapsmith looks for includes
# last. The program writes a dependency file naming every file it read, so an
# edited fragment reconverts exactly the outputs that include it. <target>
# builds OUTPUT and is part of the default build.

cmake_policy(PUSH)
# DEPFILE with the Makefile generators needs 3.20; with 3.20's policies the
# Ninja generators also take the dependency file's paths as they are written.
cmake_policy(VERSION 3.20)

function(mapsmith_add_vmap target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "HEADER" "OUTPUT;WORKING_DIRECTORY" "INPUTS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "mapsmith_add_vmap: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT arg_OUTPUT OR NOT arg_INPUTS)
        message(FATAL_ERROR "mapsmith_add_vmap(${target}): OUTPUT and INPUTS are required")
    endif()
    if(NOT TARGET mapsmith::mapsmith)
        message(FATAL_ERROR "mapsmith_add_vmap: there is no target mapsmith::mapsmith")
    endif()

    # Absolute paths throughout: the dependency file then names the same
    # files whatever the working directory is.
    get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    set(inputs "")
    foreach(input IN LISTS arg_INPUTS)
        get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND inputs "${input}")
    endforeach()
    set(workdir "${CMAKE_CURRENT_BINARY_DIR}")
    if(arg_WORKING_DIRECTORY)
        get_filename_component(workdir "${arg_WORKING_DIRECTORY}" ABSOLUTE
                               BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    set(header "")
    if(arg_HEADER)
        set(header --header)
    endif()
    set(depfile "${CMAKE_CURRENT_BINARY_DIR}/${target}.mapsmith.d")
    get_filename_component(outdir "${output}" DIRECTORY)

    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${outdir}"
        COMMAND "${CMAKE_COMMAND}" -E env "MAPSMITH_DEPFILE=${depfile}"
                "$<TARGET_FILE:mapsmith::mapsmith>" ${header} ${inputs} "${output}"
        DEPENDS ${inputs} mapsmith::mapsmith
        DEPFILE "${depfile}"
        WORKING_DIRECTORY "${workdir}"
        COMMENT "Converting ${arg_OUTPUT} with mapsmith"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()

cmake_policy(POP)
