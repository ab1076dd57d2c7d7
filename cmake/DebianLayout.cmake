# Run by cpack on the staged files of a Debian package, before it packs them:
# gives them the layout that Debian's policy asks for and that `cmake
# --install` has no reason to make. The programs are stripped as Debian's
# tools strip them; the manual pages are compressed; /usr/share/doc/mapsmith
# gets the license as a machine-readable copyright file and NEWS.md as a
# Debian changelog, changelog.gz. Compression is `gzip -9n`, as Debian's tools
# do it, so that the package's bytes depend on nothing but its contents.

if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(source "${CPACK_MAPSMITH_SOURCE_DIR}")

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed: ${status}")
    endif()
endfunction()

# Symbols and the compiler's notes are of no use to whoever runs the program.
file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
    run("${CPACK_MAPSMITH_STRIP}" --remove-section=.comment --remove-section=.note "${program}")
endforeach()

file(GLOB_RECURSE pages "${root}/share/man/*.[1-9]")
foreach(page IN LISTS pages)
    run(gzip -9nf "${page}")
endforeach()

set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")

# The copyright file in Debian's machine-readable format, with the license
# text as its paragraphs require it: indented by one space, empty lines as " .".
file(READ "${source}/LICENSE" license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]*)\n\n")
    message(FATAL_ERROR "LICENSE has no copyright line")
endif()
set(notice "${CMAKE_MATCH_1}")
# The terms follow the title and the copyright line. (A "^" in REGEX REPLACE
# would match again after each replacement, so the cuts are by position.)
string(FIND "${license}" "${CMAKE_MATCH_0}" at)
string(LENGTH "${CMAKE_MATCH_0}" length)
math(EXPR at "${at} + ${length}")
string(SUBSTRING "${license}" ${at} -1 terms)
string(STRIP "${terms}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}

Files: *
Copyright: ${notice}
License: Expat
 ${terms}
")

# NEWS.md as a Debian changelog: each "## <version> (<date>)" section becomes
# an entry, its "- " items the entry's "  * " items. The text is handled as
# one string throughout, since its semicolons would split a CMake list.
file(READ "${source}/NEWS.md" news)
string(FIND "${news}" "\n## " start)
if(start EQUAL -1)
    message(FATAL_ERROR "NEWS.md has no release")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${news}" ${start} -1 rest)
# The release dates, newest first. Debian wants each entry later than the one
# below it: releases made on one day are an hour apart, the oldest at
# midnight.
string(REGEX MATCHALL "\n## [^ \n]+ \\([0-9]+-[0-9]+-[0-9]+\\)" headings "\n${rest}")
set(dates "")
foreach(heading IN LISTS headings)
    string(REGEX MATCH "[0-9]+-[0-9]+-[0-9]+" day "${heading}")
    list(APPEND dates "${day}")
endforeach()
set(entry 0)
set(changelog "")
while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n## " next)
    if(next EQUAL -1)
        set(section "${rest}")
        set(rest "")
    else()
        math(EXPR next "${next} + 1")
        string(SUBSTRING "${rest}" 0 ${next} section)
        string(SUBSTRING "${rest}" ${next} -1 rest)
    endif()
    if(NOT section MATCHES "^## ([^ \n]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)\n")
        string(REGEX MATCH "^[^\n]*" heading "${section}")
        message(FATAL_ERROR "NEWS.md: '${heading}' is not '## <version> (<date>)'")
    endif()
    set(heading "${CMAKE_MATCH_0}")
    set(version "${CMAKE_MATCH_1}")
    set(day "${CMAKE_MATCH_2}")
    set(hour 0)
    list(LENGTH dates count)
    math(EXPR older "${entry} + 1")
    while(older LESS count)
        list(GET dates ${older} other)
        if(other STREQUAL day)
            math(EXPR hour "${hour} + 1")
        endif()
        math(EXPR older "${older} + 1")
    endwhile()
    math(EXPR entry "${entry} + 1")
    execute_process(COMMAND date -R -u -d "${day} ${hour}:00" OUTPUT_VARIABLE date
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "NEWS.md: no date in '${heading}'")
    endif()
    # From the line feed that ends the heading, so that every item and
    # continuation line starts after a line feed.
    string(LENGTH "${heading}" at)
    math(EXPR at "${at} - 1")
    string(SUBSTRING "${section}" ${at} -1 items)
    string(REPLACE "\n  " "\n    " items "${items}")
    string(REPLACE "\n- " "\n  * " items "${items}")
    string(REGEX REPLACE "\n+$" "" items "${items}")
    string(REGEX REPLACE "^\n+" "" items "${items}")
    string(APPEND changelog "${CPACK_PACKAGE_NAME} (${version}) unstable; urgency=medium\n\n"
           "${items}\n\n -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
    if(NOT rest STREQUAL "")
        string(APPEND changelog "\n")
    endif()
endwhile()
file(WRITE "${doc}/changelog" "${changelog}")
run(gzip -9nf "${doc}/changelog")
