#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds kestravo for 64-bit and 32-bit Windows with mingw-w64 and runs
# the Windows checks under wine, as an unprivileged user (wine run by root
# ignores read-only files) with a wine prefix of its own:
#   scripts/test-windows.sh                 both architectures
#   ARCHS=x86_64 scripts/test-windows.sh    one
# Installs the cross compilers and wine from Debian's packages when they are
# missing. Runs as root (to install, and to hand the work to the user) or as
# the unprivileged user itself. KESTRAVO_WINE_USER (default nobody) and
# KESTRAVO_WINE_WORK (default a fresh directory under /tmp) say who and where.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
archs=${ARCHS:-x86_64 i686}
user=${KESTRAVO_WINE_USER:-nobody}

install_missing() {
  local packages=()
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || packages+=(g++-mingw-w64-x86-64-posix)
  command -v i686-w64-mingw32-g++-posix >/dev/null || packages+=(g++-mingw-w64-i686-posix)
  [ -x /usr/lib/wine/wine64 ] || packages+=(wine64)
  if [ ! -x /usr/lib/wine/wine ] || ! dpkg -s wine32:i386 >/dev/null 2>&1; then
    packages+=(wine32:i386)
  fi
  command -v cmake >/dev/null || packages+=(cmake)
  [ ${#packages[@]} -eq 0 ] && return
  if [ "$(id -u)" -ne 0 ]; then
    echo "test-windows.sh: missing ${packages[*]} (run as root to install them)" >&2
    exit 2
  fi
  if [[ " ${packages[*]} " == *" wine32:i386 "* ]]; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}" >/dev/null
}

if [ "$(id -u)" -eq 0 ]; then
  install_missing
  work=${KESTRAVO_WINE_WORK:-$(mktemp -d /tmp/kestravo-windows.XXXXXX)}
  mkdir -p "$work"
  # The user builds and runs in a copy of the tree that it owns.
  rm -rf "$work/src"
  mkdir -p "$work/src"
  git -C "$source_dir" ls-files -z | (cd "$source_dir" && xargs -0 cp --parents -t "$work/src")
  chown -R "$user" "$work"
  chmod 700 "$work"
  exec su -s /bin/bash "$user" -c \
    "ARCHS='$archs' KESTRAVO_WINE_WORK='$work' bash '$work/src/scripts/test-windows.sh'"
fi

install_missing
work=${KESTRAVO_WINE_WORK:-$(mktemp -d /tmp/kestravo-windows.XXXXXX)}
export HOME=$work WINEPREFIX=$work/wineprefix WINEDEBUG=-all LANG=C.UTF-8
# wine's own processes start with their output away from CTest's pipes, or
# they hold them open and the run never ends.
wineserver -p </dev/null >/dev/null 2>&1 || true
/usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

status=0
for arch in $archs; do
  build=$work/build-$arch
  echo "== Windows $arch in $build"
  cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchains/mingw-w64-$arch.cmake" \
    -DKESTRAVO_WERROR=ON -DKESTRAVO_TESTS=OFF \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$source_dir/scripts/wine-run.sh" >/dev/null
  cmake --build "$build" -j "${JOBS:-8}"
  # Every check must have run: a count of 0 is a failure, not a pass.
  if ! ctest --test-dir "$build" --output-on-failure --timeout 300 --no-tests=error; then
    status=1
  fi
done
exit $status
