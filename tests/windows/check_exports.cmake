# SPDX-License-Identifier: MIT
# kestravo.dll exports exactly the names of EXPECTED ("ORDINAL NAME" lines),
# each at its ordinal, undecorated, and nothing else; it imports system DLLs
# only. Run with -DDLL=... -DOBJDUMP=... -DEXPECTED=...
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed")
endif()

# The ordinal base, then "[index] NAME" rows of the name table: the ordinal
# is the base plus the index.
string(REGEX MATCH "Ordinal Base ([0-9]+)" base "${dump}")
set(base ${CMAKE_MATCH_1})
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(.*)" table "${dump}")
set(table "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n\n.*" "" table "${table}")
string(REPLACE "\n" ";" rows "${table}")
set(found "")
foreach(row IN LISTS rows)
  if(row MATCHES "^[ \t]*\\[ *([0-9]+)\\] (.+)$")
    math(EXPR ordinal "${base} + ${CMAKE_MATCH_1}")
    list(APPEND found "${ordinal} ${CMAKE_MATCH_2}")
  endif()
endforeach()
list(SORT found COMPARE NATURAL)

file(STRINGS ${EXPECTED} wanted)
list(SORT wanted COMPARE NATURAL)
if(NOT found STREQUAL wanted)
  string(REPLACE ";" "\n  " f "${found}")
  string(REPLACE ";" "\n  " w "${wanted}")
  message(FATAL_ERROR "export table of ${DLL}:\n  ${f}\nexpected:\n  ${w}")
endif()
list(LENGTH found count)

# Every imported DLL is one of the system's.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(entry IN LISTS imports)
  string(REPLACE "DLL Name: " "" name "${entry}")
  string(TOUPPER "${name}" upper)
  if(NOT upper MATCHES "^(KERNEL32|USER32|MSVCRT|ADVAPI32|NTDLL|API-MS-WIN-.*)\\.DLL$")
    message(FATAL_ERROR "${DLL} imports ${name}, which is not a system DLL")
  endif()
endforeach()
message(STATUS "${count} exports at their ordinals; imports: ${imports}")
