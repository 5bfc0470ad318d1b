# SPDX-License-Identifier: MIT
# Installation, on when KESTRAVO_INSTALL is (by default at the top level only):
# the library (shared with its VERSION/SOVERSION links, or static), the public
# headers, the tool with its man page and bash completion, the licence and the
# documentation, a CMake package (find_package(kestravo) gives
# kestravo::kestravo) and a pkg-config file (kestravo.pc).
include(CMakePackageConfigHelpers)

set(KESTRAVO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kestravo)
# Spelt out: GNUInstallDirs' CMAKE_INSTALL_DOCDIR carries the name of the
# first project that included it, which is the parent's inside another build.
set(KESTRAVO_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kestravo)

install(TARGETS kestravo_library
  EXPORT kestravoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
file(GLOB KESTRAVO_PUBLIC_HEADERS CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/include/*.h ${PROJECT_SOURCE_DIR}/include/*.hpp)
install(FILES ${KESTRAVO_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(FILES
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${KESTRAVO_DOC_DIR})
# Under docs/ as in the source tree, so that the README's links still hold.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/
  DESTINATION ${KESTRAVO_DOC_DIR}/docs
  FILES_MATCHING PATTERN "*.md")
# The examples and their CMake project, which docs/porting.md points to.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
  DESTINATION ${KESTRAVO_DOC_DIR}/examples)

if(KESTRAVO_TOOLS)
  install(TARGETS kestravo_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/kestravo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/kestravo.bash
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
    RENAME kestravo)

  # Run path of bin/kestravo: none in the build's static form, and none when
  # the library lands in a directory the loader searches anyway (/usr/lib,
  # /usr/lib/<triplet>, ...), as distributions require; elsewhere
  # $ORIGIN/../lib, so that the tool finds its library under any prefix.
  # The choice is made at install time, for the prefix given then
  # (`cmake --install build --prefix /usr`). A CMAKE_INSTALL_RPATH given by
  # the builder is used as it is.
  #
  # CMake's own install-time rewrite of a run path pads the build tree's one
  # with a trailing ':', an empty entry that makes the loader search the
  # working directory of whoever runs build/kestravo. So the tool is linked
  # with its final build-tree run path (the library's own directory, absolute,
  # and nothing else) and the install script below sets the installed copy's.
  # The entry is padded with "/." when the directory's name is shorter than
  # the installed run path, which is written over it in place.
  if(KESTRAVO_SHARED)
    if(DEFINED CMAKE_INSTALL_RPATH)
      string(REPLACE ";" ":" KESTRAVO_TOOL_INSTALL_RPATH "${CMAKE_INSTALL_RPATH}")
      set(KESTRAVO_TOOL_KEEP_RPATH ON)
    else()
      file(RELATIVE_PATH _kestravo_bin_to_lib
        ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
      set(KESTRAVO_TOOL_INSTALL_RPATH "$ORIGIN/${_kestravo_bin_to_lib}")
      set(KESTRAVO_TOOL_KEEP_RPATH OFF)
    endif()
    if(CMAKE_LIBRARY_OUTPUT_DIRECTORY)
      set(_kestravo_lib_dir "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
    else()
      set(_kestravo_lib_dir "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    string(LENGTH "${_kestravo_lib_dir}" _kestravo_have)
    string(LENGTH "${KESTRAVO_TOOL_INSTALL_RPATH}" _kestravo_need)
    set(_kestravo_padding "")
    while(_kestravo_have LESS _kestravo_need)
      string(APPEND _kestravo_padding "/.")
      math(EXPR _kestravo_have "${_kestravo_have} + 2")
    endwhile()
    set_target_properties(kestravo_tool PROPERTIES
      BUILD_WITH_INSTALL_RPATH ON
      INSTALL_RPATH "$<TARGET_FILE_DIR:kestravo_library>${_kestravo_padding}")
    set(KESTRAVO_SYSTEM_LIB_DIRS
      ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/kestravo_install_runpath.cmake @ONLY CONTENT [[
# Made by cmake/install.cmake: gives the installed tool its run path, or
# none when the library is installed into one of the loader's own
# directories.
set(_libdir "@CMAKE_INSTALL_LIBDIR@")
if(NOT IS_ABSOLUTE "${_libdir}")
  set(_libdir "${CMAKE_INSTALL_PREFIX}/${_libdir}")
endif()
cmake_path(NORMAL_PATH _libdir)
string(REGEX REPLACE "(.)/$" "\\1" _libdir "${_libdir}")
set(_system_dirs "@KESTRAVO_SYSTEM_LIB_DIRS@")
set(_bindir "@CMAKE_INSTALL_BINDIR@")
if(NOT IS_ABSOLUTE "${_bindir}")
  set(_bindir "${CMAKE_INSTALL_PREFIX}/${_bindir}")
endif()
set(_tool "$ENV{DESTDIR}${_bindir}/kestravo")
set(_rpath [==[@KESTRAVO_TOOL_INSTALL_RPATH@]==])
list(FIND _system_dirs "${_libdir}" _found)
if(_rpath STREQUAL "" OR (_found GREATER -1 AND NOT @KESTRAVO_TOOL_KEEP_RPATH@))
  message(STATUS "Removing the run path of ${_bindir}/kestravo")
  file(RPATH_REMOVE FILE "${_tool}")
else()
  file(RPATH_SET FILE "${_tool}" NEW_RPATH "${_rpath}")
endif()
]])
    install(SCRIPT ${PROJECT_BINARY_DIR}/kestravo_install_runpath.cmake)
  endif()
endif()

# CMake package.
install(EXPORT kestravoTargets
  NAMESPACE kestravo::
  FILE kestravoTargets.cmake
  DESTINATION ${KESTRAVO_CMAKE_DIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/kestravoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/kestravoConfig.cmake
  INSTALL_DESTINATION ${KESTRAVO_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/kestravoConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/kestravoConfig.cmake
  ${PROJECT_BINARY_DIR}/kestravoConfigVersion.cmake
  DESTINATION ${KESTRAVO_CMAKE_DIR})

# pkg-config. The file is written at install time with the prefix given then,
# as plain paths (prefix=/usr, includedir=${prefix}/include): pkg-config
# drops -I/usr/include and -L/usr/lib only when they are spelt like that.
# A static library brings the C++ runtime and threads along in Libs.
if(KESTRAVO_SHARED)
  set(KESTRAVO_PC_LIBS "-lkestravo")
else()
  set(KESTRAVO_PC_LIBS "-lkestravo -lstdc++ -lm -pthread")
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/kestravo_install_pkgconfig.cmake @ONLY CONTENT [[
# Made by cmake/install.cmake: writes and installs kestravo.pc for the
# install prefix.
foreach(_dir LIBDIR INCLUDEDIR)
  if(_dir STREQUAL "LIBDIR")
    set(_value "@CMAKE_INSTALL_LIBDIR@")
  else()
    set(_value "@CMAKE_INSTALL_INCLUDEDIR@")
  endif()
  if(IS_ABSOLUTE "${_value}")
    set(KESTRAVO_PC_${_dir} "${_value}")
    set(_full_${_dir} "${_value}")
  else()
    set(KESTRAVO_PC_${_dir} "\${prefix}/${_value}")
    set(_full_${_dir} "${CMAKE_INSTALL_PREFIX}/${_value}")
  endif()
endforeach()
set(KESTRAVO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/$" "\\1" KESTRAVO_PC_PREFIX "${KESTRAVO_PC_PREFIX}")
set(KESTRAVO_PC_LIBS "@KESTRAVO_PC_LIBS@")
set(PROJECT_VERSION "@PROJECT_VERSION@")
configure_file("@CMAKE_CURRENT_LIST_DIR@/kestravo.pc.in" "@PROJECT_BINARY_DIR@/kestravo.pc" @ONLY)
file(INSTALL DESTINATION "${_full_LIBDIR}/pkgconfig" TYPE FILE
  FILES "@PROJECT_BINARY_DIR@/kestravo.pc")
]])
install(SCRIPT ${PROJECT_BINARY_DIR}/kestravo_install_pkgconfig.cmake)
