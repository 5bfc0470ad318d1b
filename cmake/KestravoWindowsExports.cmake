# SPDX-License-Identifier: MIT
# The export table of kestravo.dll: the 15 classic operations at their fixed
# ordinals, then the kestravo_ extensions, and nothing else. Each entry is
# NAME ORDINAL ARGUMENT-BYTES; the argument bytes are what a 32-bit __stdcall
# function removes from the stack (its decorated name is NAME@BYTES), and a
# wrong number fails the link of the 32-bit library.
#
# kestravo_windows_exports(DEF IMPLIB_DEF) writes two module definitions:
# DEF, which the DLL is linked with (32-bit: NAME = NAME@BYTES @ORDINAL, so
# the exported name is undecorated), and IMPLIB_DEF, from which dlltool makes
# the 32-bit import library whose decorated symbols callers' __stdcall
# declarations reach.
set(KESTRAVO_WINDOWS_EXPORTS
  "KESTRAVOVER 1 0"
  "FILEEXIST 2 4"
  "GETFREEFILE 3 4"
  "SEPARATEFILENAME 4 32"
  "GETFILEINFO 5 4"
  "SETFILEINFO 6 4"
  "COPYFILE 7 8"
  "RENAMEFILE 8 8"
  "COMPAREFILE 9 16"
  "OPENCOMPAREFILE 10 4"
  "CHECKCOMPAREATTR 11 8"
  "GETCOMPAREERRNUM 12 4"
  "GETCOMPAREERRREC 13 12"
  "CLOSECOMPAREFILE 14 4"
  "WEP 15 4"
  "kestravo_fatal_mode 16 4"
  "kestravo_last_fatal 17 4"
  "kestravo_read_records 18 20"
  "kestravo_ext_version 19 0"
  "kestravo_map_drive 20 8"
  "kestravo_drive_info 21 20"
  "kestravo_drive_problem 22 12"
  "kestravo_host_path 23 16"
  "kestravo_dos_name 24 16")

function(kestravo_windows_exports def implib_def)
  set(stdcall OFF)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(stdcall ON)
  endif()
  set(dll "LIBRARY \"kestravo.dll\"\nEXPORTS\n")
  set(imp "${dll}")
  foreach(entry IN LISTS KESTRAVO_WINDOWS_EXPORTS)
    string(REPLACE " " ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 ordinal)
    list(GET fields 2 bytes)
    if(stdcall)
      string(APPEND dll "  ${name} = ${name}@${bytes} @${ordinal}\n")
      string(APPEND imp "  ${name}@${bytes} @${ordinal}\n")
    else()
      string(APPEND dll "  ${name} @${ordinal}\n")
      string(APPEND imp "  ${name} @${ordinal}\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT "${def}" CONTENT "${dll}" @ONLY)
  file(CONFIGURE OUTPUT "${implib_def}" CONTENT "${imp}" @ONLY)
endfunction()
