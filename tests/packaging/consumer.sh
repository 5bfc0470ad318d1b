#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs kestravo and builds and runs programs against it, the four ways a
# project takes it in (find_package, pkg-config, add_subdirectory,
# FetchContent), and checks what a packager checks.
#   consumer.sh install BUILD_DIR PREFIX
#       install the build into PREFIX (emptied first) and check what landed
#   consumer.sh system BUILD_DIR STAGE
#       install the build as a distribution package does (DESTDIR=STAGE,
#       prefix /usr) and check: no run path, plain pkg-config flags
#   consumer.sh c PREFIX SOURCE_DIR CC [FLAGS...]
#       build SOURCE_DIR/main.c with CC through pkg-config and run it
#   consumer.sh cpp PREFIX SOURCE_DIR CMAKE CXX GENERATOR [FLAGS...]
#       configure and build SOURCE_DIR with find_package(kestravo) and run it
#   consumer.sh examples PREFIX EXAMPLES_DIR CMAKE CC CXX GENERATOR [FLAGS...]
#       build the examples project against PREFIX with find_package and run
#       each example on files it makes, checking what it prints and leaves
#   consumer.sh subproject MODE KESTRAVO_SOURCE CONSUMER_DIR WORK CMAKE CC CXX GENERATOR WERROR
#       build CONSUMER_DIR, which takes kestravo in with MODE (subdirectory:
#       the static library a parent gets by default; shared: the shared
#       library asked for; fetchcontent: the static library and the tool),
#       run its programs, install it and run the installed programs: the
#       install holds the parent's programs, and the shared library's
#       runtime alone when that was asked for
#   consumer.sh static KESTRAVO_SOURCE PACKAGING_DIR WORK CMAKE CC CXX GENERATOR WERROR
#       build kestravo with BUILD_SHARED_LIBS=OFF, install it and check the
#       static library, its exported names and both consumers against it
#   consumer.sh nogtest KESTRAVO_SOURCE WORK CMAKE GENERATOR
#       configure kestravo as if GoogleTest were missing
# FLAGS go to the compiler and the linker (the sanitizer build passes its
# -fsanitize options, which a program using the sanitized library needs too).
# The programs run in a fresh directory under TMPDIR, or under /tmp when
# TMPDIR is deeper than the full DOS names of their compare results leave
# room for.
set -euo pipefail

fail() { echo "consumer.sh: $*" >&2; exit 1; }

# run_dir TAG: a fresh directory for a program to run in.
run_dir() {
  local base=${TMPDIR:-/tmp}
  [ "${#base}" -le 100 ] || base=/tmp
  mktemp -d "$base/kestravo-$1.XXXXXX"
}

# runpath FILE: the file's DT_RUNPATH or DT_RPATH, empty when it has none.
runpath() { readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p'; }
needs_kestravo() { readelf -d "$1" | grep -q 'NEEDED.*\[libkestravo\.so'; }

# check_tree PREFIX LIBDIR: the files every installation has.
check_tree() {
  local prefix=$1 libdir=$2 f
  for f in include/kestravo.h include/kestravo.hpp bin/kestravo \
           "$libdir/cmake/kestravo/kestravoConfig.cmake" \
           "$libdir/cmake/kestravo/kestravoConfigVersion.cmake" \
           "$libdir/cmake/kestravo/kestravoTargets.cmake" "$libdir/pkgconfig/kestravo.pc" \
           share/man/man1/kestravo.1 share/bash-completion/completions/kestravo \
           share/doc/kestravo/LICENSE share/doc/kestravo/README.md \
           share/doc/kestravo/CHANGELOG.md share/doc/kestravo/docs/tool.md \
           share/doc/kestravo/docs/porting.md share/doc/kestravo/examples/CMakeLists.txt; do
    [ -e "$prefix/$f" ] || fail "missing $f"
  done
  # Every public header of the source tree.
  for f in "$source_include"/*.h "$source_include"/*.hpp; do
    [ -e "$prefix/include/${f##*/}" ] || fail "missing include/${f##*/}"
  done
}

# build_cpp_consumer PREFIX WORK CMAKE CXX GENERATOR [FLAGS...]
build_cpp_consumer() {
  local prefix=$1 work=$2 cmake_cmd=$3 cxx=$4 generator=$5; shift 5
  local flags="$*"
  mkdir -p "$work"
  "$cmake_cmd" -S "$packaging_dir/cpp_consumer" -B "$work/build" -G "$generator" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" ||
    { cat "$work/configure.log"; fail "the find_package consumer does not configure"; }
  "$cmake_cmd" --build "$work/build" >"$work/build.log" ||
    { cat "$work/build.log"; fail "the find_package consumer does not build"; }
}

# build_c_consumer PREFIX OUTPUT CC PKG_CONFIG_ARGS [FLAGS...]
build_c_consumer() {
  local prefix=$1 output=$2 cc=$3 pc_args=$4; shift 4
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  [ "$(pkg-config --modversion kestravo)" = "$(sed -n 's/^Version: //p' "$PKG_CONFIG_PATH/kestravo.pc")" ] ||
    fail "pkg-config does not see the installed kestravo.pc"
  # shellcheck disable=SC2046,SC2086  # pkg-config's flags are meant to split
  "$cc" -x c -std=c99 -Wall -Wextra -pedantic -Werror "$@" "$packaging_dir/c_consumer/main.c" -x none \
    $(pkg-config $pc_args --cflags --libs kestravo) -o "$output"
}

packaging_dir=$(cd "$(dirname "$0")" && pwd)
source_include=$packaging_dir/../../include

mode=$1; shift
case $mode in
install)
  build_dir=$1 prefix=$2
  rm -rf "$prefix"
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
  check_tree "$prefix" lib
  # The real file carries the full version, the soname link the major one.
  real=$(cd "$prefix/lib" && ls libkestravo.so.*.*.*)
  [ "$(readlink "$prefix/lib/libkestravo.so.1")" = "$real" ] || fail "libkestravo.so.1 -> $real expected"
  [ "$(readlink "$prefix/lib/libkestravo.so")" = libkestravo.so.1 ] || fail "libkestravo.so -> libkestravo.so.1 expected"
  grep -q 'SONAME.*\[libkestravo.so.1\]' <<<"$(readelf -d "$prefix/lib/$real")" ||
    fail "soname is not libkestravo.so.1"
  # Outside the loader's directories the tool finds the library relative
  # to itself, and nothing else.
  [ "$(runpath "$prefix/bin/kestravo")" = '$ORIGIN/../lib' ] ||
    fail "bin/kestravo has run path '$(runpath "$prefix/bin/kestravo")', not \$ORIGIN/../lib"
  out=$(env -u LD_LIBRARY_PATH "$prefix/bin/kestravo" --version)
  [[ $out == "kestravo "[0-9]*$'\n'* ]] || fail "installed tool says: $out"
  # The pkg-config file names the prefix itself, not a path through lib/pkgconfig.
  grep -qx "prefix=$prefix" "$prefix/lib/pkgconfig/kestravo.pc" || fail "kestravo.pc: $(cat "$prefix/lib/pkgconfig/kestravo.pc")"
  cflags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags kestravo)
  [ "${cflags% }" = "-I$prefix/include" ] || fail "pkg-config --cflags: $cflags"
  echo "installed into $prefix"
  ;;
system)
  build_dir=$1 stage=$2
  rm -rf "$stage"
  DESTDIR=$stage cmake --install "$build_dir" --prefix /usr >/dev/null
  # Everything lands under the staged /usr.
  [ "$(ls -A "$stage")" = usr ] || fail "outside /usr: $(ls -A "$stage")"
  libdir=$(cd "$stage/usr" && dirname "$(find lib -name 'libkestravo.so.1' | head -n 1)")
  [ -n "$libdir" ] && [ "$libdir" != . ] || fail "no libkestravo.so.1 under $stage/usr/lib"
  check_tree "$stage/usr" "$libdir"
  # No run path on anything installed under /usr.
  while IFS= read -r -d '' f; do
    if readelf -h "$f" >/dev/null 2>&1 && [ -n "$(runpath "$f")" ]; then
      fail "${f#"$stage"} has run path $(runpath "$f")"
    fi
  done < <(find "$stage/usr" -type f -print0)
  # pkg-config drops the system directories: nothing but -lkestravo is left.
  pc=$stage/usr/$libdir/pkgconfig/kestravo.pc
  grep -qx 'prefix=/usr' "$pc" || fail "kestravo.pc: $(cat "$pc")"
  grep -qx 'includedir=${prefix}/include' "$pc" || fail "kestravo.pc: $(cat "$pc")"
  cflags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags kestravo)
  libs=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --libs kestravo)
  [ -z "${cflags// /}" ] || fail "pkg-config --cflags under /usr: '$cflags'"
  [ "${libs% }" = "-lkestravo" ] || fail "pkg-config --libs under /usr: '$libs'"
  # The staged tool runs with the staged library found by the loader's path.
  out=$(LD_LIBRARY_PATH=$stage/usr/$libdir "$stage/usr/bin/kestravo" --version)
  [[ $out == "kestravo "[0-9]*$'\n'* ]] || fail "staged tool says: $out"
  echo "staged /usr in $stage: no run path, pkg-config flags -lkestravo"
  ;;
c)
  prefix=$1 source_dir=$2 cc=$3; shift 3
  command -v pkg-config >/dev/null || { echo "pkg-config not found"; exit 77; }
  work=$(run_dir c)
  trap 'rm -rf "$work"' EXIT
  [ "$source_dir" = "$packaging_dir/c_consumer" ] || fail "unexpected source $source_dir"
  build_c_consumer "$prefix" "$work/c_consumer" "$cc" "" "$@"
  cd "$work"
  LD_LIBRARY_PATH=$(pkg-config --variable=libdir kestravo) ./c_consumer
  ;;
cpp)
  prefix=$1 source_dir=$2 cmake_cmd=$3 cxx=$4 generator=$5; shift 5
  [ "$source_dir" = "$packaging_dir/cpp_consumer" ] || fail "unexpected source $source_dir"
  work=$(run_dir cpp)
  trap 'rm -rf "$work"' EXIT
  build_cpp_consumer "$prefix" "$work" "$cmake_cmd" "$cxx" "$generator" "$@"
  # The build tree's run path points at the installed library.
  cd "$work"
  env -u LD_LIBRARY_PATH ./build/cpp_consumer
  ;;
examples)
  prefix=$1 examples_dir=$2 cmake_cmd=$3 cc=$4 cxx=$5 generator=$6; shift 6
  flags="$*"
  work=$(run_dir examples)
  trap 'rm -rf "$work"' EXIT
  "$cmake_cmd" -S "$examples_dir" -B "$work/build" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror $flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" ||
    { cat "$work/configure.log"; fail "the examples do not configure"; }
  "$cmake_cmd" --build "$work/build" >"$work/build.log" ||
    { cat "$work/build.log"; fail "the examples do not build"; }
  bin=$work/build
  mkdir "$work/run" && cd "$work/run"
  # expect NAME STATUS OUTPUT COMMAND...: the example exits with STATUS and
  # prints OUTPUT on standard output.
  expect() {
    local name=$1 want_status=$2 want_out=$3 status=0 out; shift 3
    out=$(env -u LD_LIBRARY_PATH "$@" 2>"$work/stderr") || status=$?
    [ "$status" -eq "$want_status" ] && [ "$out" = "$want_out" ] ||
      fail "$name: exit $status (expected $want_status), printed:
$out
expected:
$want_out
standard error: $(cat "$work/stderr")"
  }
  # probe_and_copy: a read-only source, its copy with the same bytes,
  # attributes and time stamp.
  printf 'the report\n' >report.txt
  touch -d '2001-02-03 04:05:06' report.txt
  chmod 444 report.txt
  expect probe_and_copy 0 "FILEEXIST report.txt: 5
COPYFILE report.txt backup.txt: 0
copy: attributes 0x21, 11 bytes, 2001-02-03 04:05:06" "$bin/probe_and_copy" report.txt backup.txt
  cmp -s report.txt backup.txt || fail "probe_and_copy: the copy differs"
  expect probe_and_copy 1 "FILEEXIST missing.txt: 2" "$bin/probe_and_copy" missing.txt x.txt
  # compare_records: the two differing bytes (position, then both bytes in
  # octal: b/X and h/Q), and no result file left behind.
  printf 'abcdefghij' >one
  printf 'aXcdefgQij' >two
  expect compare_records 1 "2 142 130
8 150 121" "$bin/compare_records" one two
  expect compare_records 0 "one and one. are one file" "$bin/compare_records" one one.
  [ "$(ls)" = "$(printf 'backup.txt\none\nreport.txt\ntwo')" ] ||
    fail "compare_records left: $(ls | tr '\n' ' ')"
  # return_mode: the fatal error of a copy into a missing folder, returned.
  expect return_mode 3 "fatal error 3 at 0001:0301: Runtime error 003 at 0001:0301." \
    "$bin/return_mode" one nodir/one
  expect return_mode 0 "copied" "$bin/return_mode" one copy
  echo "examples: built against $prefix, every example ran as expected"
  ;;
subproject)
  sub_mode=$1 kestravo_source=$2 consumer_dir=$3 work=$4 cmake_cmd=$5 cc=$6 cxx=$7 generator=$8 werror=$9
  # The build tree is kept from run to run (CI runs the suite several
  # times); what is checked is made afresh.
  rm -rf "$work/prefix" "$work/build/consumer" "$work/build/parent_c"
  mkdir -p "$work"
  # The kept cache must not remember a kind of library another mode chose.
  extra=(-UKESTRAVO_SHARED -UBUILD_SHARED_LIBS)
  case $sub_mode in
    shared) extra=(-DKESTRAVO_SHARED=ON) ;;
    fetchcontent) extra+=(-DKESTRAVO_TOOLS=ON) ;;  # the tool is built as well
  esac
  "$cmake_cmd" -S "$consumer_dir" -B "$work/build" -G "$generator" \
    -DKESTRAVO_CONSUMER_MODE="$sub_mode" -DKESTRAVO_SOURCE_DIR="$kestravo_source" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DKESTRAVO_WERROR="$werror" \
    -DCMAKE_C_FLAGS=-Wall "${extra[@]}" >"$work/configure.log" ||
    { cat "$work/configure.log"; fail "the $sub_mode consumer does not configure"; }
  "$cmake_cmd" --build "$work/build" -j "${JOBS:-4}" >"$work/build.log" ||
    { cat "$work/build.log"; fail "the $sub_mode consumer does not build"; }
  [ -n "$(find "$work/build" -path '*kestravo_objects.dir*' -name '*.o' | head -n 1)" ] ||
    fail "kestravo was not built inside the consumer"
  programs=(consumer parent_c)
  for p in "${programs[@]}"; do
    if [ "$sub_mode" = shared ]; then
      needs_kestravo "$work/build/$p" || fail "$p does not use libkestravo.so with the shared library"
    else
      needs_kestravo "$work/build/$p" && fail "$p needs libkestravo.so with the static library"
    fi
  done
  if [ "$sub_mode" = fetchcontent ]; then
    tool=$(find "$work/build/_deps" -type f -name kestravo -perm -u+x | head -n 1)
    [ -n "$tool" ] || fail "no tool built"
    needs_kestravo "$tool" && fail "the static build's tool needs libkestravo.so"
    [[ $("$tool" --version) == "kestravo "[0-9]*$'\n'* ]] || fail "the tool says: $("$tool" --version)"
  fi
  run=$(run_dir sub)
  trap 'rm -rf "$run"' EXIT
  for p in "${programs[@]}"; do
    (cd "$run" && rm -rf ./* && env -u LD_LIBRARY_PATH "$work/build/$p") || fail "$p fails in the build tree"
  done
  # The parent's install: its programs, and for the shared library that
  # runtime (the library and its soname link), nothing else of kestravo.
  prefix=$work/prefix
  "$cmake_cmd" --install "$work/build" --prefix "$prefix" >/dev/null
  installed=$(cd "$prefix" && find . \( -type f -o -type l \) | sort | tr '\n' ' ')
  expected="./bin/consumer ./bin/parent_c ./bin/parent_code "
  if [ "$sub_mode" = shared ]; then
    real=$(cd "$prefix/lib" 2>/dev/null && ls libkestravo.so.*.*.* 2>/dev/null || true)
    [ -n "$real" ] || fail "the shared library was not installed: $installed"
    [ "$(readlink "$prefix/lib/libkestravo.so.1")" = "$real" ] || fail "lib/libkestravo.so.1 -> $real expected"
    expected="./bin/consumer ./bin/parent_c ./bin/parent_code ./lib/libkestravo.so.1 ./lib/$real "
  fi
  [ "$installed" = "$expected" ] || fail "the consumer's install has: $installed (expected $expected)"
  # The installed programs run from the prefix, with the library they were
  # installed with.
  for p in "${programs[@]}"; do
    if [ "$sub_mode" = shared ]; then
      found=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/$p" | sed -n 's/.*libkestravo\.so\.1 => \([^ ]*\).*/\1/p')
      [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$prefix/lib/libkestravo.so.1")" ] ||
        fail "the installed $p loads libkestravo.so.1 from '$found', not from $prefix/lib"
    fi
    (cd "$run" && rm -rf ./* && env -u LD_LIBRARY_PATH "$prefix/bin/$p") || fail "the installed $p fails"
  done
  echo "$sub_mode: built, ran, installed ($installed), the installed programs ran"
  ;;
static)
  kestravo_source=$1 work=$3 cmake_cmd=$4 cc=$5 cxx=$6 generator=$7 werror=$8
  [ "$2" = "$packaging_dir" ] || fail "unexpected packaging dir $2"
  rm -rf "$work/prefix" "$work/c_consumer" "$work/cpp"
  mkdir -p "$work"
  "$cmake_cmd" -S "$kestravo_source" -B "$work/build" -G "$generator" -DBUILD_SHARED_LIBS=OFF \
    -DKESTRAVO_TESTS=OFF -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DKESTRAVO_WERROR="$werror" >"$work/configure.log" ||
    { cat "$work/configure.log"; fail "the static build does not configure"; }
  "$cmake_cmd" --build "$work/build" -j "${JOBS:-4}" >"$work/build.log" ||
    { cat "$work/build.log"; fail "the static build fails"; }
  prefix=$work/prefix
  "$cmake_cmd" --install "$work/build" --prefix "$prefix" >/dev/null
  check_tree "$prefix" lib
  [ -f "$prefix/lib/libkestravo.a" ] || fail "no lib/libkestravo.a"
  ! ls "$prefix"/lib/libkestravo.so* >/dev/null 2>&1 || fail "a static build installed a shared library"
  needs_kestravo "$prefix/bin/kestravo" && fail "the static tool needs libkestravo.so"
  [ -z "$(runpath "$prefix/bin/kestravo")" ] || fail "the static tool has a run path"
  # The archive shows a program the same names as the shared library.
  "$cmake_cmd" -DLIBRARY="$prefix/lib/libkestravo.a" -DKIND=STATIC_LIBRARY \
    -DEXPECTED="$packaging_dir/../exported_names.txt" -DEXT_HEADER="$prefix/include/kestravo_ext.h" \
    -P "$packaging_dir/../check_exports.cmake"
  build_c_consumer "$prefix" "$work/c_consumer" "$cc" ""
  build_cpp_consumer "$prefix" "$work/cpp" "$cmake_cmd" "$cxx" "$generator"
  run=$(run_dir static)
  trap 'rm -rf "$run"' EXIT
  for program in "$work/c_consumer" "$work/cpp/build/cpp_consumer"; do
    needs_kestravo "$program" && fail "$program needs libkestravo.so"
    (cd "$run" && env -u LD_LIBRARY_PATH "$program")
  done
  echo "static: installed, names checked, both consumers ran"
  ;;
nogtest)
  # A plain configure needs no GoogleTest; asking for the tests without it
  # fails with a message that says what to do.
  kestravo_source=$1 work=$2 cmake_cmd=$3 generator=$4
  rm -rf "$work"
  mkdir -p "$work"
  "$cmake_cmd" -S "$kestravo_source" -B "$work/auto" -G "$generator" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/auto.log" 2>&1 ||
    { cat "$work/auto.log"; fail "a plain configure without GoogleTest fails"; }
  grep -q 'GoogleTest not found, the tests are not built' "$work/auto.log" ||
    fail "no word that the tests are left out: $(cat "$work/auto.log")"
  [ ! -e "$work/auto/tests" ] || fail "the tests were configured without GoogleTest"
  if "$cmake_cmd" -S "$kestravo_source" -B "$work/on" -G "$generator" -DKESTRAVO_TESTS=ON \
       -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/on.log" 2>&1; then
    fail "-DKESTRAVO_TESTS=ON configures without GoogleTest"
  fi
  grep -q 'scripts/install-deps.sh' "$work/on.log" && grep -q 'KESTRAVO_TESTS=OFF' "$work/on.log" ||
    fail "the failure does not say what to do: $(cat "$work/on.log")"
  echo "nogtest: plain configure fine, KESTRAVO_TESTS=ON refused with advice"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
