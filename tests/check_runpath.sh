#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every program and shared library the build made, and any FILE given,
# finds its libraries in absolute directories or relative to itself only:
#   check_runpath.sh READELF BUILD_DIR [FILE...]
# An empty entry in a DT_RUNPATH or DT_RPATH (a leading, trailing or doubled
# ':') or a relative one makes the loader search the working directory of
# whoever runs the program, where anyone may have left a libc.so.6.
set -euo pipefail
readelf=$1 build_dir=$2; shift 2

files=("$@")
while IFS= read -r -d '' f; do
  files+=("$f")
done < <(find "$build_dir" -maxdepth 1 -type f \( -perm -u+x -o -name '*.so*' \) -print0)

checked=0 bad=0
for f in "${files[@]}"; do
  "$readelf" -h "$f" >/dev/null 2>&1 || continue
  checked=$((checked + 1))
  while IFS= read -r path; do
    # Split on ':' keeping empty fields (a trailing ':' is one).
    IFS=: read -r -a entries <<<"$path:"
    for entry in "${entries[@]}"; do
      case $entry in
        /*|'$ORIGIN'|'$ORIGIN/'*|'${ORIGIN}'|'${ORIGIN}/'*) ;;
        *) echo "$f: run path [$path] has the entry '$entry'"; bad=$((bad + 1)) ;;
      esac
    done
  done < <("$readelf" -dW "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
done

if [ "$checked" -eq 0 ]; then
  echo "check_runpath.sh: no program or library found in $build_dir" >&2
  exit 1
fi
[ "$bad" -eq 0 ] || exit 1
echo "$checked files, every run path entry absolute or \$ORIGIN-relative"
