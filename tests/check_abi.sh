#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares a shared library's ABI with a committed baseline (abidw output):
#   check_abi.sh ABIDIFF BASELINE LIBRARY [HEADERS_DIR]
# Exit 0: the same ABI, or one that only adds functions or variables (the
# additions are listed: write them into the baseline in the same commit,
# scripts/update-abi-baseline.sh). Exit 1: something was removed or changed,
# which breaks programs built against the baseline. Exit 77: the library
# carries no debug information, so its types cannot be compared.
set -euo pipefail
abidiff=$1 baseline=$2 library=$3 headers=${4:-}

sections=$(readelf -SW "$library" 2>/dev/null || true)
if ! grep -q '\.debug_info' <<<"$sections"; then
  echo "check_abi.sh: $library has no debug information (build with -g: RelWithDebInfo or Debug)"
  exit 77
fi

args=(--no-show-locs)
[ -n "$headers" ] && args+=(--headers-dir2 "$headers" --drop-private-types)
status=0
report=$("$abidiff" "${args[@]}" "$baseline" "$library" 2>&1) || status=$?
# abidiff's status is a bit set: 1 an error, 2 a usage error, 4 a change,
# 8 a change known to be incompatible.
if [ "$status" -eq 0 ]; then
  echo "ABI as in $baseline"
  exit 0
fi
printf '%s\n' "$report"
if (( status & 3 )); then
  echo "check_abi.sh: abidiff could not compare (status $status)" >&2
  exit 1
fi
# Every summary line ("Functions changes summary: 0 Removed, 1 Changed (2
# filtered), 1 Added functions", the symbol lines without "Changed") must
# show nothing removed and nothing changed.
broken=$(printf '%s\n' "$report" | grep 'changes summary:' |
         grep -E '(^|[^0-9])([1-9][0-9]*) (Removed|Changed)' || true)
if (( status & 8 )) || [ -n "$broken" ]; then
  echo "check_abi.sh: an incompatible change of the ABI against $baseline" >&2
  exit 1
fi
echo "check_abi.sh: the library adds to the ABI of $baseline; put the additions into the" \
     "baseline in the same commit (scripts/update-abi-baseline.sh)"
exit 0
