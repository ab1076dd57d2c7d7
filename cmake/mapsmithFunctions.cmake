# mapsmith_add_vmap(): converting keymaps in a CMake build. Included by the
# installed package configuration (mapsmithConfig.cmake) and by mapsmith's own
# CMakeLists.txt, so that it works after find_package(mapsmith) and after
# add_subdirectory() alike; either way mapsmith::mapsmith names the program.
#
#   mapsmith_add_vmap(<target> OUTPUT <file> INPUTS <kmap>... [HEADER]
#                     [LIKE_LOADKEYS] [WORKING_DIRECTORY <dir>])
#   mapsmith_add_vmap(<target> OUTPUT <file> XKB_LAYOUT <layout>
#                     [XKB_VARIANT <variant>] [XKB_OPTIONS <options>]
#                     [XKB_MODEL <model>] [HEADER])
#
# Adds a custom command that converts the INPUTS (relative paths: to the
# current source directory) into OUTPUT (relative: to the current binary
# directory), with --header when HEADER is given and --like-loadkeys when
# LIKE_LOADKEYS is (the keymaps read as kbd's loadkeys reads them), run in
# WORKING_DIRECTORY
# (default: the current binary directory), where mapsmith looks for includes
# last. The program writes a dependency file naming every file it read, so an
# edited fragment reconverts exactly the outputs that include it. <target>
# builds OUTPUT and is part of the default build.
#
# With XKB_LAYOUT in place of INPUTS, the XKB layout (rules evdev, model
# pc105 unless XKB_MODEL says otherwise) is first written as a keymap by
# mapsmith::xkb2kmap, <target>.xkb.kmap in the current binary directory,
# and that keymap converted.

cmake_policy(PUSH)
# DEPFILE with the Makefile generators needs 3.20; with 3.20's policies the
# Ninja generators also take the dependency file's paths as they are written.
cmake_policy(VERSION 3.20)

function(mapsmith_add_vmap target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "HEADER;LIKE_LOADKEYS"
        "OUTPUT;WORKING_DIRECTORY;XKB_LAYOUT;XKB_VARIANT;XKB_OPTIONS;XKB_MODEL" "INPUTS")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "mapsmith_add_vmap: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT TARGET mapsmith::mapsmith)
        message(FATAL_ERROR "mapsmith_add_vmap: there is no target mapsmith::mapsmith")
    endif()
    if(DEFINED arg_XKB_LAYOUT OR DEFINED arg_XKB_VARIANT OR DEFINED arg_XKB_OPTIONS
       OR DEFINED arg_XKB_MODEL)
        _mapsmith_add_xkb_vmap(${target})
        return()
    endif()
    if(NOT arg_OUTPUT OR NOT arg_INPUTS)
        message(FATAL_ERROR "mapsmith_add_vmap(${target}): OUTPUT and INPUTS are required")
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
    if(arg_LIKE_LOADKEYS)
        list(APPEND header --like-loadkeys)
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

# The XKB form of mapsmith_add_vmap(); it reads the caller's arg_* variables.
macro(_mapsmith_add_xkb_vmap target)
    if(NOT arg_OUTPUT OR NOT arg_XKB_LAYOUT)
        message(FATAL_ERROR "mapsmith_add_vmap(${target}): OUTPUT and XKB_LAYOUT are required")
    endif()
    if(arg_INPUTS OR arg_WORKING_DIRECTORY OR arg_LIKE_LOADKEYS)
        message(FATAL_ERROR "mapsmith_add_vmap(${target}): an XKB layout takes neither INPUTS, \
WORKING_DIRECTORY nor LIKE_LOADKEYS")
    endif()
    if(NOT TARGET mapsmith::xkb2kmap)
        message(FATAL_ERROR "mapsmith_add_vmap(${target}): mapsmith was built without xkb2kmap \
(libxkbcommon was not found), so it cannot convert XKB layouts")
    endif()
    get_filename_component(_xkb_output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    get_filename_component(_xkb_outdir "${_xkb_output}" DIRECTORY)
    set(_xkb_kmap "${CMAKE_CURRENT_BINARY_DIR}/${target}.xkb.kmap")
    set(_xkb_args --layout "${arg_XKB_LAYOUT}")
    foreach(_xkb_field VARIANT OPTIONS MODEL)
        if(DEFINED arg_XKB_${_xkb_field})
            string(TOLOWER ${_xkb_field} _xkb_flag)
            list(APPEND _xkb_args --${_xkb_flag} "${arg_XKB_${_xkb_field}}")
        endif()
    endforeach()
    set(_xkb_header "")
    if(arg_HEADER)
        set(_xkb_header --header)
    endif()
    add_custom_command(
        OUTPUT "${_xkb_output}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${_xkb_outdir}"
        COMMAND "$<TARGET_FILE:mapsmith::xkb2kmap>" ${_xkb_args} -o "${_xkb_kmap}"
        COMMAND "$<TARGET_FILE:mapsmith::mapsmith>" ${_xkb_header} "${_xkb_kmap}" "${_xkb_output}"
        DEPENDS mapsmith::xkb2kmap mapsmith::mapsmith
        BYPRODUCTS "${_xkb_kmap}"
        COMMENT "Converting the XKB layout ${arg_XKB_LAYOUT} to ${arg_OUTPUT} with xkb2kmap and mapsmith"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${_xkb_output}")
endmacro()

cmake_policy(POP)
