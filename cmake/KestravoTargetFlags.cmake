# SPDX-License-Identifier: MIT
# kestravo_target_flags(TARGET...): the project's warnings, -Werror,
# sanitizers and <windows.h> settings on each TARGET alone. They are never set for a directory, so a
# project that adds kestravo with add_subdirectory or FetchContent keeps its
# own flags, and kestravo keeps its own whatever the parent sets.
function(kestravo_target_flags)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # Windows programs and the DLL carry libgcc, libstdc++ and winpthread
    # inside, so that they need no DLL beside the system's.
    if(MINGW)
      target_link_options(${target} PRIVATE -static)
    endif()
    # <windows.h> without its rarely used parts, and without the min and max
    # macros that would break std::min and std::max.
    if(WIN32)
      target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
    endif()
    if(KESTRAVO_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(KESTRAVO_SANITIZE)
      target_compile_options(${target} PRIVATE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
    if(KESTRAVO_TSAN)
      target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
      target_link_options(${target} PRIVATE -fsanitize=thread)
    endif()
  endforeach()
endfunction()

# kestravo_static_runtime(TARGET...): with KESTRAVO_STATIC_RUNTIME on Linux,
# links the C++ runtime (libstdc++ and libgcc) into each TARGET, the shared
# library and the tool, so that a process using them loads and relocates
# neither libstdc++.so nor libgcc_s.so: a tool process that copies one small
# file spends most of its time starting, and the C++ runtime's libraries were
# most of that (about 1,700 of its 1,800 relocations). The library exports
# only its C interface (src/kestravo.map), so the runtime it carries stays
# its own and meets no other copy in the process. Not in the sanitizer
# builds, whose runtimes expect the shared C++ runtime.
function(kestravo_static_runtime)
  if(NOT KESTRAVO_STATIC_RUNTIME OR KESTRAVO_SANITIZE OR KESTRAVO_TSAN
     OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-static-libstdc++;-static-libgcc" KESTRAVO_HAS_STATIC_RUNTIME)
  if(NOT KESTRAVO_HAS_STATIC_RUNTIME)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endforeach()
endfunction()
