# SPDX-License-Identifier: MIT
# Run by the build (cmake -P) to make the one object of the static library:
#   cmake -DCXX=... -DREADELF=... -DOBJCOPY=... -DOUTPUT=... -DOBJECTS=a.o;b.o -P KestravoPrelink.cmake
# The objects are linked into OUTPUT (ld -r), and every global symbol that is
# hidden (all of the library's own functions but the exported operations) is
# made local, so that a program sees the names a shared library would show.
# Weak symbols stay as they are: they are the inline functions and templates
# that the program may carry as well (std::string's, for one), and the linker
# keeps one copy of each for the whole program; made local, they would point
# into a copy that the linker throws away.
execute_process(COMMAND ${CXX} -r -nostdlib -o ${OUTPUT} ${OBJECTS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "linking ${OUTPUT} failed")
endif()
execute_process(COMMAND ${READELF} -sW ${OUTPUT} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${OUTPUT}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(hidden "")
foreach(line IN LISTS lines)
  # Num: Value Size Type Bind Vis Ndx Name
  if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +[A-Z_]+ +GLOBAL +HIDDEN +([0-9A-Z]+) +([^ ]+)$")
    if(NOT CMAKE_MATCH_1 STREQUAL "UND")
      string(APPEND hidden "${CMAKE_MATCH_2}\n")
    endif()
  endif()
endforeach()
file(WRITE ${OUTPUT}.local "${hidden}")
execute_process(COMMAND ${OBJCOPY} --localize-symbols=${OUTPUT}.local ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objcopy failed on ${OUTPUT}")
endif()
