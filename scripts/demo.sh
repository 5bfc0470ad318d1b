#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library and the tool (not the test suite) and shows the tool at
# its main job on sample files made in a temporary directory: a comparison
# with a few differences, a copy of a read-only file that keeps its
# attributes and time stamp, and a move.
#   BUILD_DIR=build-demo scripts/demo.sh     build somewhere else
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
if ! command -v cmake >/dev/null || ! command -v c++ >/dev/null; then
  scripts/install-deps.sh
fi
# Only the library and the tool: the demo needs no test suite.
echo "== building the library and the tool in $build_dir"
cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target kestravo_tool -j "${JOBS:-$(nproc)}" >/dev/null
kestravo=$(cd "$build_dir" && pwd)/kestravo
library=$(cd "$build_dir" && pwd)/libkestravo.so
python_dir=$(pwd)/python

work=$(mktemp -d "${TMPDIR:-/tmp}/kestravo-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Runs the tool as a user would type it and shows a non-zero exit status.
k() {
  echo "\$ kestravo $*"
  local status=0
  "$kestravo" "$@" || status=$?
  [ "$status" -eq 0 ] || echo "(exit status $status)"
  echo
}
section() { printf '\n== %s\n\n' "$1"; }

section "version"
k version

section "comparing two files with a few differences (in $work)"
printf 'The quick brown fox jumps over the lazy dog.\n' > fox.txt
printf 'The quick brown box jumps over the hazy dog!\n' > box.txt
k compare fox.txt box.txt
k compare -l fox.txt box.txt
echo "\$ cmp -l fox.txt box.txt      # the same listing"
cmp -l fox.txt box.txt || true
echo

# 100000 bytes of text with a run of 2000 changed bytes and one lone byte.
head -c 100000 < <(yes 'kestravo compares files byte by byte') > big1.txt
cp big1.txt big2.txt
head -c 2000 /dev/zero | tr '\0' '#' | dd of=big2.txt bs=1 seek=50000 conv=notrunc status=none
printf 'X' | dd of=big2.txt bs=1 seek=99999 conv=notrunc status=none
k compare --ranges big1.txt big2.txt
k compare --keep big1.txt big2.txt
# The kept result file is the one name of eight capital letters here.
result=$(printf '%s' [A-Z][A-Z][A-Z][A-Z][A-Z][A-Z][A-Z][A-Z])
k show --ranges "$result"
rm -f "$result"

section "copying a read-only file: the copy keeps attributes and time stamp"
printf 'quarterly figures\n' > report.txt
k setinfo report.txt --attr RA --time 2001-02-03T04:05:06
k info report.txt
k copy report.txt backup.txt
k info backup.txt
ls -l --time-style=+%Y-%m-%dT%H:%M:%S report.txt backup.txt
k compare backup.txt report.txt

section "moving a file"
k move backup.txt archive.txt
k exists backup.txt
k exists archive.txt
k info archive.txt

section "names"
k split 'c:\data\report.txt'
k split report.txt
k freename

section "the same from Python (the kestravo package in python/, see docs/python.md)"
demo_py='import kestravo
with kestravo.compare("fox.txt", "box.txt") as result: print(len(result), "differences:", list(result))
print(kestravo.info("archive.txt"))'
# Each statement is shown as at the interactive prompt, right before what it prints.
run_py='import sys
scope = {}
for line in sys.argv[1].splitlines():
    print(">>> " + line, flush=True)
    exec(line, scope)'
KESTRAVO_LIBRARY="$library" PYTHONPATH="$python_dir" PYTHONDONTWRITEBYTECODE=1 python3 -c "$run_py" "$demo_py"
