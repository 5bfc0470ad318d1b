# SPDX-License-Identifier: MIT
# Compares the names that LIBRARY makes visible to a program with the list in
# EXPECTED. KIND is SHARED_LIBRARY (the dynamic symbols it defines) or
# STATIC_LIBRARY (the global symbols its objects define; weak ones, the C++
# standard library's inline functions and templates, are left out: every
# program may carry its own copy of those).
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
  # "address type name"; version nodes show as absolute symbols (type A),
  # weak symbols as W, V or u.
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ @]+)")
    set(type ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(type STREQUAL "A")
      continue()
    endif()
    if(KIND STREQUAL "STATIC_LIBRARY" AND type MATCHES "^[WVu]$")
      continue()
    endif()
    list(APPEND actual ${name})
  endif()
endforeach()
list(SORT actual)
file(STRINGS ${EXPECTED} expected)
list(SORT expected)
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "exported names of ${LIBRARY} differ\n  expected: ${expected}\n  actual:   ${actual}")
endif()
message(STATUS "exports: ${actual}")
