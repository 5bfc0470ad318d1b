#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under wine: the 64-bit loader for an x86-64
# program, the 32-bit one for an i686 program (which needs wine32; Debian's
# wine64 alone prints a WoW64 error and exits 0, a run that never ran, so a
# missing 32-bit loader is an error here). CTest's CMAKE_CROSSCOMPILING_EMULATOR.
set -euo pipefail
program=$1
machine=$(od -An -tx1 -j "$(( $(od -An -tu4 -j60 -N4 "$program") + 4 ))" -N2 "$program" | tr -d ' \n')
case "$machine" in
  6486) loader=/usr/lib/wine/wine64 ;;
  4c01) loader=/usr/lib/wine/wine ;;
  *) echo "wine-run.sh: $program is no x86 Windows program (machine $machine)" >&2; exit 127 ;;
esac
if [ ! -x "$loader" ]; then
  echo "wine-run.sh: $loader is missing (install wine64 and wine32:i386)" >&2
  exit 127
fi
exec "$loader" "$@"
