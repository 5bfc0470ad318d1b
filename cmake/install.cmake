# SPDX-License-Identifier: MIT
# Installation: the shared library (with its VERSION/SOVERSION links), both
# public headers, the tool, a CMake package (find_package(kestravo) gives
# kestravo::kestravo) and a pkg-config file (kestravo.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KESTRAVO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kestravo)

install(TARGETS kestravo_shared
  EXPORT kestravoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES
  ${CMAKE_SOURCE_DIR}/include/kestravo.h
  ${CMAKE_SOURCE_DIR}/include/kestravo.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET kestravo_tool)
  # bin/kestravo finds lib/libkestravo.so.N relative to itself, whatever the
  # prefix.
  file(RELATIVE_PATH _kestravo_bin_to_lib
    ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(kestravo_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${_kestravo_bin_to_lib}")
  install(TARGETS kestravo_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# CMake package.
install(EXPORT kestravoTargets
  NAMESPACE kestravo::
  FILE kestravoTargets.cmake
  DESTINATION ${KESTRAVO_CMAKE_DIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/kestravoConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kestravoConfig.cmake
  INSTALL_DESTINATION ${KESTRAVO_CMAKE_DIR})
write_basic_package_version_file(
  ${CMAKE_BINARY_DIR}/kestravoConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/kestravoConfig.cmake
  ${CMAKE_BINARY_DIR}/kestravoConfigVersion.cmake
  DESTINATION ${KESTRAVO_CMAKE_DIR})

# pkg-config. The prefix is found from the .pc file's own place, so the
# package works from whatever prefix `cmake --install --prefix` put it in.
set(KESTRAVO_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH _kestravo_pc_to_prefix
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" _kestravo_pc_to_prefix "${_kestravo_pc_to_prefix}")
set(KESTRAVO_PC_PREFIX "\${pcfiledir}/${_kestravo_pc_to_prefix}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(KESTRAVO_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(KESTRAVO_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestravo.pc.in ${CMAKE_BINARY_DIR}/kestravo.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kestravo.pc DESTINATION ${KESTRAVO_PC_DIR})
