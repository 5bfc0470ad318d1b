#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the ABI baseline, tests/abi/libkestravo.abi, from a build's shared
# library (abidw from Debian's abigail-tools):
#   scripts/update-abi-baseline.sh [BUILD_DIR]     (default: build)
# Run it in the commit that adds a function or a variable to the library,
# after building BUILD_DIR with debug information (the default
# RelWithDebInfo), and commit the baseline with the change. The CTest check
# kestravo_abi (tests/check_abi.sh) fails on anything removed or changed
# against the baseline and lists what was added.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
library=$build_dir/libkestravo.so
baseline=tests/abi/libkestravo.abi
command -v abidw >/dev/null || { echo "update-abi-baseline.sh: no abidw (Debian: abigail-tools)" >&2; exit 1; }
[ -e "$library" ] || { echo "update-abi-baseline.sh: build $library first" >&2; exit 1; }

# Only what the public headers declare, and the sources named relative to
# the tree, so that the file is the same from any checkout.
abidw --no-corpus-path --no-comp-dir-path --no-show-locs --headers-dir include \
  --drop-private-types --exported-interfaces-only --out-file "$baseline.new" "$library"
sed -i "s|path='$(pwd)/|path='|g" "$baseline.new"
mv "$baseline.new" "$baseline"
echo "wrote $baseline from $library"
git diff --stat -- "$baseline" 2>/dev/null || true
