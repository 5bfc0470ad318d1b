# SPDX-License-Identifier: MIT
# kestravo_target_flags(TARGET...): the project's warnings, -Werror and
# sanitizers on each TARGET alone. They are never set for a directory, so a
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
