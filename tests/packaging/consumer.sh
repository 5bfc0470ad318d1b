#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs programs against an installed kestravo.
#   consumer.sh install BUILD_DIR PREFIX
#       install the build into PREFIX (emptied first) and check what landed
#   consumer.sh c PREFIX SOURCE_DIR CC [FLAGS...]
#       build SOURCE_DIR/main.c with CC through pkg-config and run it
#   consumer.sh cpp PREFIX SOURCE_DIR CMAKE CXX GENERATOR [FLAGS...]
#       configure and build SOURCE_DIR with find_package(kestravo) and run it
# FLAGS go to the compiler and the linker (the sanitizer build passes its
# -fsanitize options, which a program using the sanitized library needs too).
# The programs run in a fresh directory under /tmp: the library binds names
# of at most 79 characters, and build trees can be deep.
set -euo pipefail

fail() { echo "consumer.sh: $*" >&2; exit 1; }

mode=$1; shift
case $mode in
install)
  build_dir=$1 prefix=$2
  rm -rf "$prefix"
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
  for f in include/kestravo.h include/kestravo.hpp bin/kestravo \
           lib/cmake/kestravo/kestravoConfig.cmake lib/cmake/kestravo/kestravoConfigVersion.cmake \
           lib/cmake/kestravo/kestravoTargets.cmake lib/pkgconfig/kestravo.pc; do
    [ -e "$prefix/$f" ] || fail "missing $f"
  done
  # The real file carries the full version, the soname link the major one.
  real=$(cd "$prefix/lib" && ls libkestravo.so.*.*.*)
  [ "$(readlink "$prefix/lib/libkestravo.so.1")" = "$real" ] || fail "libkestravo.so.1 -> $real expected"
  [ "$(readlink "$prefix/lib/libkestravo.so")" = libkestravo.so.1 ] || fail "libkestravo.so -> libkestravo.so.1 expected"
  grep -q 'SONAME.*\[libkestravo.so.1\]' <<<"$(readelf -d "$prefix/lib/$real")" ||
    fail "soname is not libkestravo.so.1"
  # The installed tool finds the installed library by itself.
  out=$(env -u LD_LIBRARY_PATH "$prefix/bin/kestravo" version)
  [[ $out == "kestravo "*" (library 1.0)" ]] || fail "installed tool says: $out"
  echo "installed into $prefix"
  ;;
c)
  prefix=$1 source_dir=$2 cc=$3; shift 3
  command -v pkg-config >/dev/null || { echo "pkg-config not found"; exit 77; }
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  [ "$(pkg-config --modversion kestravo)" = "$(sed -n 's/^Version: //p' "$PKG_CONFIG_PATH/kestravo.pc")" ] ||
    fail "pkg-config does not see the installed kestravo.pc"
  work=$(mktemp -d /tmp/kestravo-c.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  # shellcheck disable=SC2046  # pkg-config's flags are meant to split
  "$cc" -x c -std=c99 -Wall -Wextra -pedantic -Werror "$@" "$source_dir/main.c" -x none \
    $(pkg-config --cflags --libs kestravo) -o "$work/c_consumer"
  cd "$work"
  LD_LIBRARY_PATH=$(pkg-config --variable=libdir kestravo) ./c_consumer
  ;;
cpp)
  prefix=$1 source_dir=$2 cmake_cmd=$3 cxx=$4 generator=$5; shift 5
  work=$(mktemp -d /tmp/kestravo-cpp.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  flags="$*"
  "$cmake_cmd" -S "$source_dir" -B "$work/build" -G "$generator" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
  "$cmake_cmd" --build "$work/build" >/dev/null
  # The build tree's run path points at the installed library.
  cd "$work"
  env -u LD_LIBRARY_PATH ./build/cpp_consumer
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
