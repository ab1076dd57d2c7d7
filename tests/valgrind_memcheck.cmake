# Runs mapsmith under valgrind's memcheck on the example and golden keymaps, a
# charset and compose keymap, an include tree with a cycle, and the failure
# paths of every exit status. Any memory error, and any definite or indirect
# leak, makes valgrind end with status 99 instead of the program's own.
#
#   cmake -DVALGRIND=... -DMAPSMITH=... -DSOURCE_DIR=... -DWORK_DIR=...
#         -DMODE=vmap|header -P valgrind_memcheck.cmake

foreach(var VALGRIND MAPSMITH SOURCE_DIR WORK_DIR MODE)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

set(work "${WORK_DIR}/${MODE}")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/kb" "${work}/include")
file(COPY "${SOURCE_DIR}/examples/us.kmap" "${SOURCE_DIR}/examples/us-functions.inc"
     DESTINATION "${work}/examples")
file(GLOB golden "${SOURCE_DIR}/tests/golden/*.kmap")
file(COPY ${golden} DESTINATION "${work}/golden")

# Compose rules through a decoder other than Latin-1, and bad charset lines.
file(WRITE "${work}/kb/charset.kmap"
     "charset \"iso-8859-15\"\n"
     "keycode 30 = a\n"
     "compose 'o' 'e' to 189\n"
     "compose '`' 'a' to 224\n"
     "charset \"utf-8\"\n"
     "compose 'a' 'e' to 'x'\n"
     "charset \"no-such-charset\"\n"
     "charset\n")
# A tree: a fragment beside the keymap, one in the parent's include folder, a
# nested one, a cycle back to the top, a missing one and an empty one.
file(WRITE "${work}/kb/tree.kmap"
     "keycode 30 = a\ninclude frag\ninclude shared\ninclude nothere\ninclude empty\n")
file(WRITE "${work}/kb/frag.inc" "keycode 31 = b\ninclude deeper\n")
file(WRITE "${work}/kb/deeper.inc" "keycode 32 = c\ninclude tree.kmap\n")
file(WRITE "${work}/kb/empty.inc" "")
file(WRITE "${work}/include/shared.inc" "keymaps 0-1\nkeycode 33 = d D\nfrob keycode 34 = e\n")
file(WRITE "${work}/kb/comments.kmap" "# nothing\n")

set(header_option)
if(MODE STREQUAL "header")
    set(header_option --header)
endif()

set(failures 0)
# check(<expected status> <arguments...>)
function(check expected)
    execute_process(
        COMMAND "${VALGRIND}" --quiet --error-exitcode=99 --leak-check=full
                --errors-for-leak-kinds=definite,indirect
                --show-leak-kinds=definite,indirect "${MAPSMITH}" ${ARGN}
        WORKING_DIRECTORY "${work}"
        RESULT_VARIABLE status
        OUTPUT_VARIABLE out
        ERROR_VARIABLE err)
    list(JOIN ARGN " " shown)
    if(NOT status STREQUAL expected)
        message(SEND_ERROR "mapsmith ${shown}: status ${status}, expected ${expected}\n${err}")
        math(EXPR count "${failures} + 1")
        set(failures ${count} PARENT_SCOPE)
    else()
        message(STATUS "mapsmith ${shown}: status ${status}")
    endif()
endfunction()

check(0 ${header_option} examples/us.kmap out)
foreach(kmap ${golden})
    get_filename_component(name "${kmap}" NAME)
    check(0 ${header_option} golden/${name} out)
endforeach()
check(0 ${header_option} kb/charset.kmap out)
check(0 ${header_option} kb/tree.kmap out)
check(0 ${header_option} examples/us.kmap kb/tree.kmap kb/charset.kmap out)
check(2 ${header_option} kb/missing.kmap out)
check(2 ${header_option} kb/tree.kmap kb out)
check(3 ${header_option} kb/tree.kmap nodir/out)
check(3 ${header_option} kb/tree.kmap ./kb/tree.kmap)
check(3 ${header_option} kb/tree.kmap kb/frag.inc)
check(4 ${header_option} kb/comments.kmap out)
if(EXISTS /dev/full)
    check(5 ${header_option} kb/tree.kmap /dev/full)
endif()
if(MODE STREQUAL "vmap")
    check(1)
    check(1 --header kb/tree.kmap)
endif()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} run(s) failed under memcheck")
endif()
