#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks over the whole source tree:
#   check_source_headers.sh SOURCE_DIR
# - every source file (C, C++, Python, shell, CMake, linker and pkg-config
#   templates, the man page, the completion, TOML) carries the line
#   "SPDX-License-Identifier: MIT" at its top (after a #! line);
# - no CMake file uses CMAKE_SOURCE_DIR or CMAKE_BINARY_DIR, which name the
#   parent's tree when kestravo is built inside another project.
set -euo pipefail
cd "$1"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard)
else
  files=$(find . -type f -not -path './build*' -not -path './.git/*' | sed 's|^\./||')
fi

failures=0
missing=()
while IFS= read -r f; do
  [ -f "$f" ] || continue
  case $f in
    fuzz/corpus/*) continue ;;
    *.c|*.h|*.cpp|*.hpp|*.py|*.sh|*.bash|*.cmake|*.cmake.in|*.pc.in|*.map|*.toml|*.1) ;;
    CMakeLists.txt|*/CMakeLists.txt|.ci/run) ;;
    *) continue ;;
  esac
  if ! head -n 2 "$f" | grep -q 'SPDX-License-Identifier: MIT'; then
    missing+=("$f")
  fi
done <<<"$files"
if [ ${#missing[@]} -gt 0 ]; then
  echo "no SPDX-License-Identifier line at the top of:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  failures=1
fi

cmake_files=$(grep -E '(^|/)CMakeLists\.txt$|\.cmake(\.in)?$' <<<"$files" || true)
if [ -n "$cmake_files" ]; then
  # shellcheck disable=SC2086
  if bad=$(grep -nE '\$\{CMAKE_(SOURCE|BINARY)_DIR\}' $cmake_files); then
    echo "CMAKE_SOURCE_DIR/CMAKE_BINARY_DIR (use PROJECT_* or CMAKE_CURRENT_*):" >&2
    echo "$bad" >&2
    failures=1
  fi
fi
[ "$failures" -eq 0 ] && echo "source headers and CMake paths: $(wc -l <<<"$files") files checked"
exit "$failures"
