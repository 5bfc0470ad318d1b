# SPDX-License-Identifier: MIT
# Compares the names that LIBRARY makes visible to a program with what the
# public headers promise: the names listed in EXPECTED (the 15 classic
# operations) and every function that EXT_HEADER declares with KESTRAVO_API
# (the kestravo_ extensions). KIND is SHARED_LIBRARY (the dynamic symbols it
# defines, each of which must also carry its version node: KESTRAVO_1.0 for
# the classic names, KESTRAVO_EXT_1.0 for the extensions) or STATIC_LIBRARY
# (the global symbols its objects define; weak ones, the C++ standard
# library's inline functions and templates, are left out: every program may
# carry its own copy of those).
if(NOT NM)
  set(NM nm)
endif()
if(KIND STREQUAL "SHARED_LIBRARY")
  set(nm_args -D --defined-only)
else()
  set(nm_args -g --defined-only)
endif()
execute_process(COMMAND ${NM} ${nm_args} ${LIBRARY}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(actual "")
foreach(line IN LISTS lines)
  # "address type name[@@node]"; version nodes show as absolute symbols
  # (type A), weak symbols as W, V or u.
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ @]+)(@@?([^ ]+))?")
    set(type ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(node ${CMAKE_MATCH_4})
    if(type STREQUAL "A")
      continue()
    endif()
    if(KIND STREQUAL "STATIC_LIBRARY" AND type MATCHES "^[WVu]$")
      continue()
    endif()
    if(KIND STREQUAL "SHARED_LIBRARY")
      list(APPEND actual "${name}@${node}")
    else()
      list(APPEND actual "${name}")
    endif()
  endif()
endforeach()

# The names expected, with their nodes where the library has them.
set(classic_node "")
set(ext_node "")
if(KIND STREQUAL "SHARED_LIBRARY")
  set(classic_node "@KESTRAVO_1.0")
  set(ext_node "@KESTRAVO_EXT_1.0")
endif()
set(expected "")
file(STRINGS ${EXPECTED} classic)
foreach(name IN LISTS classic)
  list(APPEND expected "${name}${classic_node}")
endforeach()
# "KESTRAVO_API <type> [*]kestravo_name(": one declaration per function,
# comments stripped first.
file(READ ${EXT_HEADER} header)
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" header "${header}")
string(REGEX MATCHALL "KESTRAVO_API[^;(]*[ *]kestravo_[A-Za-z0-9_]+[ \t\r\n]*\\(" decls "${header}")
if(NOT decls)
  message(FATAL_ERROR "no kestravo_ declarations found in ${EXT_HEADER}")
endif()
foreach(decl IN LISTS decls)
  string(REGEX MATCH "kestravo_[A-Za-z0-9_]+" name "${decl}")
  list(APPEND expected "${name}${ext_node}")
endforeach()

list(SORT actual)
list(SORT expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "exported names of ${LIBRARY} differ\n  expected: ${expected}\n  actual:   ${actual}")
endif()
message(STATUS "exports: ${actual}")
