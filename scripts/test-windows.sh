#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows test suite, cross-built with mingw-w64 and run under wine:
#   scripts/test-windows.sh [x86_64|i686|all]     (default: all, or $ARCHS)
# Installs the cross compilers and wine from Debian's packages when they are
# missing (as root), cross-builds GoogleTest from /usr/src/googletest once per
# target (kept in the build directory), configures kestravo with the target's
# toolchain file and KESTRAVO_TESTS=ON, and runs CTest with every test program
# started through a wine wrapper.
#
# The suite runs as an unprivileged user (KESTRAVO_WINE_USER, nobody by
# default, when the script runs as root): wine run by root opens read-only
# files for writing, so the read-only cases would pass for the wrong reason.
# That user owns the work directory (KESTRAVO_WINE_WORK, build-windows by
# default), a copy of the sources in it, the builds and the wine prefixes.
# Each architecture gets a fresh wine prefix and its own wineserver, which is
# stopped at the end (only that prefix's server); scripts/wine-run.sh picks
# the 64-bit or the 32-bit loader for each program.
#
# A program that wine could not start (a 32-bit program without wine32 prints
# an error and exits 0) would look like a pass: the run fails unless CTest ran
# tests and the sentinel test printed its line from inside the program.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

case ${1:-${ARCHS:-all}} in
  x86_64) arches=(x86_64) ;;
  i686) arches=(i686) ;;
  all | "x86_64 i686") arches=(x86_64 i686) ;;
  *) echo "usage: scripts/test-windows.sh [x86_64|i686|all]" >&2; exit 2 ;;
esac

jobs=${JOBS:-$(( $(nproc) < 8 ? $(nproc) : 8 ))}

# --- the tools, from Debian's packages -------------------------------------
need_install=()
for arch in "${arches[@]}"; do
  command -v "$arch-w64-mingw32-g++-posix" >/dev/null || need_install+=(mingw-w64)
done
command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || need_install+=(wine wine64)
if [[ " ${arches[*]} " == *" i686 "* ]] && { [ ! -x /usr/lib/wine/wine ] || ! dpkg -s wine32:i386 >/dev/null 2>&1; }; then
  need_install+=(wine32:i386)
fi
command -v cmake >/dev/null || need_install+=(cmake)
[ -d /usr/src/googletest ] || need_install+=(googletest)
if [ ${#need_install[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "test-windows.sh: missing ${need_install[*]}; run as root to install them" >&2
    exit 1
  fi
  echo "== installing ${need_install[*]}"
  if [[ " ${need_install[*]} " == *":i386"* ]]; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_install[@]}" mingw-w64 >/dev/null
fi
wine64_bin=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x /usr/lib/wine/wine64 ] && wine64_bin=/usr/lib/wine/wine64

# --- who runs the tests ----------------------------------------------------
build_root=${KESTRAVO_WINE_WORK:-$src/build-windows}
mkdir -p "$build_root"
build_root=$(cd "$build_root" && pwd)
if [ "$(id -u)" -eq 0 ]; then
  user=${KESTRAVO_WINE_USER:-nobody}
  uid=$(id -u "$user") || { echo "test-windows.sh: no user $user" >&2; exit 1; }
  gid=$(id -g "$user")
  [ "$uid" -ne 0 ] || { echo "test-windows.sh: $user is root" >&2; exit 1; }
  chown "$uid:$gid" "$build_root"
  as_user() { setpriv --reuid="$uid" --regid="$gid" --clear-groups -- "$@"; }
else
  user=$(id -un)
  as_user() { "$@"; }
fi
if ! as_user test -w "$build_root"; then
  echo "test-windows.sh: $user cannot write $build_root (a directory above is closed to it);" \
       "set KESTRAVO_WINE_WORK to a directory it can reach" >&2
  exit 1
fi

# The sources, copied into the build directory for that user (the files git
# knows, or everything but the build directories). Times are kept, so an
# unchanged file is not compiled again.
tree=$build_root/source
mkdir -p "$tree"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | grep -zv '^build' |
    tar --null -T - -cf - | tar -C "$tree" -xf -
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tree" -xf -
fi
if [ "$(id -u)" -eq 0 ]; then
  chown -R "$uid:$gid" "$build_root"
fi

run_env() {
  as_user env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$build_root/home" USER="$user" \
    LOGNAME="$user" LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ="${TZ:-UTC}" "$@"
}

status=0
for arch in "${arches[@]}"; do
  toolchain=$tree/cmake/toolchains/mingw-w64-$arch.cmake
  bdir=$build_root/$arch
  gtest_prefix=$build_root/googletest-$arch
  prefix=$build_root/wineprefix-$arch
  if [ "$arch" = i686 ]; then wine_bin=/usr/lib/wine/wine bits=32; else wine_bin=$wine64_bin bits=64; fi
  run_env mkdir -p "$build_root/home" "$bdir"
  start=$SECONDS

  # GoogleTest for the target, built once and kept.
  if [ ! -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "== $arch: cross-building GoogleTest"
    run_env cmake -S /usr/src/googletest -B "$build_root/googletest-build-$arch" -G "Unix Makefiles" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$gtest_prefix" -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
    run_env cmake --build "$build_root/googletest-build-$arch" -j "$jobs" >/dev/null
    run_env cmake --install "$build_root/googletest-build-$arch" >/dev/null
  fi

  # The wrapper CTest starts every test program with: wine-run.sh with this
  # run's prefix, no debug chatter. The test programs make their files in
  # the prefix's temporary directory (GetTempPathW), which the user owns.
  wrapper=$build_root/wine-$arch.sh
  run_env sh -c "cat > '$wrapper'" <<EOF
#!/bin/sh
# Made by scripts/test-windows.sh: runs a Windows program under wine.
export WINEPREFIX='$prefix' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' LANG=C.UTF-8
exec '$tree/scripts/wine-run.sh' "\$@"
EOF
  run_env chmod 755 "$wrapper"

  # A fresh prefix and one wineserver for the whole run (the build runs each
  # test program to list its tests, too), its output and that of the
  # services wineboot starts sent away from CTest's pipes.
  echo "== $arch: starting wine (prefix $prefix)"
  run_env rm -rf "$prefix"
  run_env mkdir -p "$prefix"
  run_env env WINEPREFIX="$prefix" WINEDEBUG=-all wineserver -p </dev/null >/dev/null 2>&1 || true
  run_env env WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
    "$wine_bin" wineboot -i </dev/null >/dev/null 2>&1 || true

  echo "== $arch: configuring and building in $bdir"
  run_env cmake -S "$tree" -B "$bdir" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DKESTRAVO_TESTS=ON -DKESTRAVO_WERROR=ON -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wrapper" >/dev/null
  if ! run_env cmake --build "$bdir" -j "$jobs" >"$bdir/build-output.txt" 2>&1; then
    tail -60 "$bdir/build-output.txt"
    run_env env WINEPREFIX="$prefix" wineserver -k || true
    status=1
    continue
  fi

  echo "== $arch: CTest under wine as $user"
  log=$bdir/ctest-output.txt
  rc=0
  run_env env WINEPREFIX="$prefix" ctest --test-dir "$bdir" -j "$jobs" --output-on-failure --timeout 600 \
    --no-tests=error >"$log" 2>&1 || rc=$?
  cat "$log"

  # The count CTest reports, and the sentinel's line, which only a test
  # program that really ran prints.
  ran=$(sed -n 's/.* tests passed, [0-9]* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -1)
  if [ -z "$ran" ] || [ "$ran" -lt 10 ]; then
    echo "test-windows.sh: $arch: CTest ran ${ran:-no} tests" >&2
    rc=1
  fi
  if ! grep -q "kestravo windows sentinel: ran on a $bits-bit Windows host" "$bdir"/Testing/Temporary/LastTest.log; then
    echo "test-windows.sh: $arch: the sentinel test did not run inside a Windows program" >&2
    rc=1
  fi
  # A wine process now and then dies at its start (no output, a crash in
  # the loader) in a test that passes at every other run. When the count
  # and the sentinel are right, the tests that failed run once more, and
  # the run passes only if they all pass then; their names are printed
  # either way, so a test that fails now and then under wine stays visible.
  failed=$(awk '/The following tests FAILED:/ {f = 1; next}
                f && /^[[:space:]]+[0-9]+ - / {sub(/^[[:space:]]+[0-9]+ - /, ""); print; next}
                {f = 0}' "$log" | tr '\n' ' ')
  if [ "$rc" -ne 0 ] && [ -n "$failed" ] && [ -n "$ran" ] && [ "$ran" -ge 10 ] &&
     grep -q "kestravo windows sentinel" "$bdir"/Testing/Temporary/LastTest.log; then
    echo "test-windows.sh: $arch: failed at the first run: $failed; running them once more" >&2
    rc=0
    run_env env WINEPREFIX="$prefix" ctest --test-dir "$bdir" --rerun-failed --output-on-failure \
      --timeout 600 >"$bdir/ctest-rerun.txt" 2>&1 || rc=$?
    cat "$bdir/ctest-rerun.txt"
    if [ "$rc" -eq 0 ]; then
      echo "test-windows.sh: $arch: passed at the second run: $failed" >&2
    fi
  fi
  run_env env WINEPREFIX="$prefix" wineserver -k || true
  echo "== $arch: $((SECONDS - start)) s, CTest status $rc"
  [ "$rc" -eq 0 ] || status=1
done
exit "$status"
