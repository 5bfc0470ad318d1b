#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Build the libFuzzer targets (clang++, address+undefined sanitizers) and run
# each one for a bounded time, starting from its seed corpus in fuzz/corpus/.
#
#   scripts/fuzz.sh                    every target, 60 s each
#   FUZZ_SECONDS=300 scripts/fuzz.sh   longer runs
#   scripts/fuzz.sh separate           only kestravo_fuzz_separate
#
# Environment: FUZZ_SECONDS (time per target, default 60), FUZZ_BUILD_DIR
# (default build-fuzz), CXX (default clang++), FUZZ_PARALLEL (1: run the
# targets at the same time, the default; 0: one after the other).
# New inputs that reach new code go to $FUZZ_BUILD_DIR/fuzz-corpus/<target>/;
# a crashing input is kept as $FUZZ_BUILD_DIR/fuzz-artifacts/<target>-crash-*
# and the script fails. Turn such an input into a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

seconds=${FUZZ_SECONDS:-60}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
cxx=${CXX:-clang++}
parallel=${FUZZ_PARALLEL:-1}
jobs=${JOBS:-$(nproc)}

case "$cxx" in
  *clang++*) ;;
  *) echo "fuzz.sh: libFuzzer needs clang++, not $cxx" >&2; exit 2 ;;
esac

cmake -S . -B "$build_dir" -DCMAKE_CXX_COMPILER="$cxx" -DKESTRAVO_FUZZ=ON -DKESTRAVO_TESTS=OFF \
  -DKESTRAVO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target kestravo_fuzz_targets -j "$jobs"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in fuzz/fuzz_*.cpp; do
    t=$(basename "$f" .cpp)
    targets+=("${t#fuzz_}")
  done
fi

# The harnesses change their working directory: every path they get is absolute.
build_dir=$(realpath "$build_dir")
artifacts="$build_dir/fuzz-artifacts"
# The harnesses' own files go to a short path (the reader's file must have a
# DOS name the library binds), in memory where the machine has it.
scratch_base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
scratch=$(mktemp -d "$scratch_base/kestravo-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$artifacts"

run_one() {
  local name=$1
  local corpus="$build_dir/fuzz-corpus/$name"
  mkdir -p "$corpus"
  # The harnesses make their working directories under TMPDIR.
  TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build_dir/fuzz/kestravo_fuzz_$name" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" "$corpus" "$source_dir/fuzz/corpus/$name" \
      >"$build_dir/fuzz-$name.log" 2>&1
}

declare -A status
if [ "$parallel" = 1 ]; then
  declare -A pids
  for t in "${targets[@]}"; do
    run_one "$t" & pids[$t]=$!
  done
  for t in "${targets[@]}"; do
    if wait "${pids[$t]}"; then status[$t]=0; else status[$t]=$?; fi
  done
else
  for t in "${targets[@]}"; do
    if run_one "$t"; then status[$t]=0; else status[$t]=$?; fi
  done
fi
failed=0
for t in "${targets[@]}"; do
  log="$build_dir/fuzz-$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "${status[$t]}" = 0 ]; then
    echo "kestravo_fuzz_$t: ${runs:-?} executions in ${seconds} s, no finding"
  else
    failed=1
    echo "kestravo_fuzz_$t: FAILED (exit ${status[$t]}) after ${runs:-?} executions; log: $log" >&2
    grep -E 'ERROR|SUMMARY|kestravo fuzz|Test unit written' "$log" | head -n 20 >&2 || true
  fi
done
exit "$failed"
