# Fails unless the dynamic symbol table of LIBRARY defines exactly one symbol,
# main. Run as: cmake -DNM=<nm> -DLIBRARY=<file.so> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
# Lines read "<address> <type> <name>"; keep the names.
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
    list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "main")
    message(FATAL_ERROR "${LIBRARY} must export only main; it exports:\n${listing}")
endif()
message(STATUS "${LIBRARY} exports only main")
