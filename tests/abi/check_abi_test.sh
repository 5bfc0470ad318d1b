#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ABI check itself: a baseline made from a small library, and versions
# of it that keep, add to, remove from and change its ABI.
#   check_abi_test.sh CC ABIDW ABIDIFF WORK
set -euo pipefail
cc=$1 abidw=$2 abidiff=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
check=$here/../check_abi.sh
rm -rf "$work"
mkdir -p "$work"

build() { "$cc" -g -O0 -shared -fPIC -Wl,-soname,libfixture.so.1 "${@:2}" -o "$work/$1.so" "$here/fixture.c"; }
build base
"$abidw" --no-corpus-path --no-comp-dir-path --no-show-locs --out-file "$work/base.abi" "$work/base.so"

failures=0
# version, compiler flags, expected exit status, a word the output must hold
while read -r version flags expected word; do
  [ "$flags" = - ] && flags=
  # shellcheck disable=SC2086  # the flags are meant to split
  build "$version" $flags
  status=0
  out=$("$check" "$abidiff" "$work/base.abi" "$work/$version.so" 2>&1) || status=$?
  if [ "$status" -ne "$expected" ] || ! grep -q -- "$word" <<<"$out"; then
    echo "FAIL $version: exit $status (expected $expected), no '$word' in:"
    printf '%s\n' "$out"
    failures=$((failures + 1))
  else
    echo "ok   $version: exit $status"
  fi
done <<'CASES'
same    -          0 ABI.as.in
added   -DADDED    0 fixture_added
removed -DREMOVED  1 fixture_removable
changed -DCHANGED  1 fixture_record
CASES
[ "$failures" -eq 0 ]
