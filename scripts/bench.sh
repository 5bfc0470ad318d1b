#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# shellcheck disable=SC2154  # the med_* medians are set by measure() with printf -v
# Benchmarks kestravo against cmp, cp and dd, side by side in one run, and
# prints the median time of each and the ratio kestravo/peer (lower is
# better). docs/performance.md explains the rows and what bounds each.
#
#   scripts/bench.sh            the full run (a few minutes)
#   scripts/bench.sh --quick    a smoke run: small inputs, one repetition
#
# Sizes and repetitions (the defaults of the full run):
#   KESTRAVO_BENCH_MIB=512        rows 1, 2 and 4: file size in MiB
#   KESTRAVO_BENCH_DIFF_MIB=64    row 3: size of the two fully different files
#   KESTRAVO_BENCH_FILES=2000     rows 5 and 11b: number of small files
#   KESTRAVO_BENCH_ENTRIES=100000 rows 6, 8 and 11a: entries of the big directory
#   KESTRAVO_BENCH_FILL=20000     row 7: small files copied into one directory
#   KESTRAVO_BENCH_LIST_MIB=16    row 9: size of the two fully different files
#   KESTRAVO_BENCH_COPY_MIB=1024  rows 10 and 12: size of the file copied, moved and
#                                 compared (row 12b: a quarter of it)
#   KESTRAVO_BENCH_RUNS=5         timed runs of each command (rows 3, 7, 9, 12c: at most 3;
#                                 row 10: two more)
#   BENCH_BUILD_DIR=build-bench   the optimised build
# Inputs go into a temporary directory under $TMPDIR (or /tmp), which is
# removed at the end; they are read once before timing, so every row runs
# warm in the page cache.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: scripts/bench.sh [--quick]" >&2; exit 2 ;;
esac

# ---- tools ---------------------------------------------------------------
need=()
command -v strace >/dev/null || need+=(strace)
command -v cmp >/dev/null || need+=(diffutils)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v cmake >/dev/null || need+=(cmake g++ make)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${need[@]}" >/dev/null
fi

build=${BENCH_BUILD_DIR:-build-bench}
echo "== building an optimised build in $build =="
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRAVO_BENCH=ON -DKESTRAVO_TESTS=OFF \
  -DKESTRAVO_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
bin=$root/$build
kestravo=$bin/kestravo

# ---- sizes ---------------------------------------------------------------
if [ "$quick" = 1 ]; then
  big=${KESTRAVO_BENCH_MIB:-8}; diff_mib=${KESTRAVO_BENCH_DIFF_MIB:-2}
  files=${KESTRAVO_BENCH_FILES:-200}; entries=${KESTRAVO_BENCH_ENTRIES:-2000}
  fill=${KESTRAVO_BENCH_FILL:-2000}; list_mib=${KESTRAVO_BENCH_LIST_MIB:-2}
  copy_mib=${KESTRAVO_BENCH_COPY_MIB:-8}
  runs=${KESTRAVO_BENCH_RUNS:-1}
else
  big=${KESTRAVO_BENCH_MIB:-512}; diff_mib=${KESTRAVO_BENCH_DIFF_MIB:-64}
  files=${KESTRAVO_BENCH_FILES:-2000}; entries=${KESTRAVO_BENCH_ENTRIES:-100000}
  fill=${KESTRAVO_BENCH_FILL:-20000}; list_mib=${KESTRAVO_BENCH_LIST_MIB:-16}
  copy_mib=${KESTRAVO_BENCH_COPY_MIB:-1024}
  runs=${KESTRAVO_BENCH_RUNS:-5}
fi
notes=()
# Everything must stay in the page cache: the big files of rows 1, 2 and 4
# (four of them), the pairs of rows 3 and 9, their result files (6 bytes per
# byte) and the listings (about 17 bytes per byte, two of them in row 9).
# Halve the sizes until that fits in half of the memory that is available.
avail_mib=$(awk '/MemAvailable/ {print int($2 / 1024)}' /proc/meminfo)
while [ $((4 * big + 30 * diff_mib + 45 * list_mib + 4 * copy_mib)) -gt $((avail_mib / 2)) ] && [ "$big" -gt 8 ]; do
  big=$((big / 2)); diff_mib=$(( diff_mib > 1 ? diff_mib / 2 : 1 ))
  copy_mib=$(( copy_mib > 8 ? copy_mib / 2 : 8 ))
  list_mib=$(( list_mib > 1 ? list_mib / 2 : 1 ))
  shrunk=1
done
[ -n "${shrunk:-}" ] && notes+=("sizes shrunk to fit the page cache (${avail_mib} MiB available)")
[ "$quick" = 1 ] && notes+=("quick smoke run: small sizes, one repetition; the ratios mean little")
runs3=$(( runs < 3 ? runs : 3 ))
# Row 10's two programs make the same calls into the kernel, so their times
# differ by less than the runs scatter: two more runs each.
runs10=$(( runs > 1 ? runs + 2 : runs ))

work=$(mktemp -d "${TMPDIR:-/tmp}/kestravo-bench.XXXXXX")
# Row 10's other file system: a tmpfs (/dev/shm), or $work itself where
# there is none.
shm=$(mktemp -d /dev/shm/kestravo-bench.XXXXXX 2>/dev/null || mktemp -d "$work/shm.XXXXXX")
trap 'rm -rf "$work" "$shm"' EXIT
# Names reach the library as length-prefixed strings of at most 255 bytes.
if [ $(( ${#work} + 30 )) -gt 255 ]; then
  echo "bench: the temporary directory $work is too long a name; set TMPDIR to a shorter one" >&2
  exit 2
fi
mkdir -p "$work/cwd" "$work/small/src" "$work/small/dst" "$work/fill/src" "$work/out"

cores=$(nproc)
cpu=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
fstype=$(df -PT "$work" | awk 'NR == 2 {print $2}')
echo "machine: $cores cores ($cpu), $(awk '/MemTotal/ {print int($2 / 1048576)}' /proc/meminfo) GiB," \
  "kernel $(uname -r); inputs on $fstype ($work)"
echo "sizes: rows 1, 2, 4: $big MiB; row 3: $diff_mib MiB; row 5: $files files;" \
  "rows 6, 8: $entries entries; row 7: $fill files; row 9: $list_mib MiB; row 10: $copy_mib MiB;" \
  "$runs runs per command (rows 3, 7, 9, 12c: $runs3; row 10: $runs10)"
for n in "${notes[@]}"; do echo "note: $n"; done

# ---- inputs --------------------------------------------------------------
echo "== making the inputs =="
"$bin/kestravo_bench_inputs" random "$work/big1" $((big * 1048576)) 1
cp "$work/big1" "$work/big2"
"$bin/kestravo_bench_inputs" flip "$work/big1" "$work/big3" 65536
"$bin/kestravo_bench_inputs" random "$work/diff1" $((diff_mib * 1048576)) 2
"$bin/kestravo_bench_inputs" invert "$work/diff1" "$work/diff2"
"$bin/kestravo_bench_inputs" smallfiles "$work/small/src" "$files"
"$bin/kestravo_bench_inputs" bigdir "$work/bigdir" "$entries"
"$bin/kestravo_bench_inputs" smallfiles "$work/fill/src" "$fill"
cat "$work"/fill/src/* >/dev/null
"$bin/kestravo_bench_inputs" random "$work/list1" $((list_mib * 1048576)) 3
"$bin/kestravo_bench_inputs" invert "$work/list1" "$work/list2"
cat "$work"/big[123] "$work"/diff[12] "$work"/list[12] "$work"/small/src/* >/dev/null
small_files=("$work"/small/src/*)
sync

# ---- timing --------------------------------------------------------------
# time_once FUNCTION: runs it and prints its wall time in seconds. Exit
# status 0 and 1 are results (cmp and kestravo compare say 1 for
# "different"); anything else stops the benchmark.
time_once() {
  local start end status=0
  start=$EPOCHREALTIME
  "$1" >/dev/null || status=$?
  end=$EPOCHREALTIME
  if [ "$status" -gt 1 ]; then
    echo "bench: $1 failed with exit status $status" >&2
    exit 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f\n", b - a }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# measure ROW RUNS PREPARE F1 F2 ...: runs F1, F2, ... in turn, RUNS times,
# each after PREPARE (untimed), after one untimed warm-up round; sets
# med_<F> to each function's median.
measure() {
  local row=$1 n=$2 prepare=$3 f r t
  shift 3
  declare -A times=()
  for f in "$@"; do "$prepare"; "$f" >/dev/null 2>&1 || true; done
  for ((r = 0; r < n; r++)); do
    for f in "$@"; do
      "$prepare"
      t=$(time_once "$f")
      times[$f]="${times[$f]:-} $t"
    done
  done
  for f in "$@"; do
    # shellcheck disable=SC2086
    printf -v "med_$f" '%s' "$(median ${times[$f]})"
    echo "row $row: $f: runs${times[$f]} -> median $(eval echo "\$med_$f") s"
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

rows=()
add_row() {  # NUMBER WHAT KESTRAVO PEER RATIO TARGET
  rows+=("$(printf '%-4s %-58s %10s %10s %7s  %s' "$@")")
}

clean_cwd() { rm -f "$work"/cwd/*; }
clean_out() { rm -f "$work"/out/*; sync; }
clean_small() { rm -rf "$work/small/dst"; mkdir "$work/small/dst"; sync; }

# Row 1 and 2: kestravo compare (which writes its result file and removes
# it) against cmp. Plain cmp stops at the first difference, so row 2 runs
# cmp -l, which lists every difference as kestravo records them.
k_same() { cd "$work/cwd" && "$kestravo" compare "$work/big1" "$work/big2" >/dev/null; }
cmp_same() { cmp "$work/big1" "$work/big2"; }
k_sparse() { cd "$work/cwd" && "$kestravo" compare "$work/big1" "$work/big3" >/dev/null; }
cmp_sparse() { cmp -l "$work/big1" "$work/big3" >"$work/out/cmp.txt"; }
# Row 3: every byte differs. kestravo keeps its result file (the records
# written); cmp -l writes its text to a file, not to /dev/null, where GNU cmp
# would stop at the first difference.
k_dense() { cd "$work/cwd" && "$kestravo" compare --keep "$work/diff1" "$work/diff2" >/dev/null 2>&1; }
cmp_dense() { cmp -l "$work/diff1" "$work/diff2" >"$work/out/cmp.txt"; }
# Row 4: copies of a big file into a fresh name.
k_copy() { "$kestravo" copy "$work/big1" "$work/out/copy"; }
cp_copy() { cp --preserve=mode,timestamps "$work/big1" "$work/out/copy"; }
dd_copy() { dd if="$work/big1" of="$work/out/copy" bs=8192 status=none; }
# Row 5: small files one by one into an empty directory, one process each.
k_small() { "$bin/kestravo_bench_copy_small" "$work/small/src" "$work/small/dst" "$files"; }
cp_small() { cp --preserve=mode,timestamps "${small_files[@]}" "$work/small/dst/"; }

echo "== row 1: compare of two identical files =="
measure 1 "$runs" clean_cwd k_same cmp_same
add_row 1 "compare vs cmp, identical ${big} MiB" "$med_k_same" "$med_cmp_same" \
  "$(ratio "$med_k_same" "$med_cmp_same")" "<= 1.0"

echo "== row 2: one differing byte every 64 KiB =="
measure 2 "$runs" clean_out k_sparse cmp_sparse
add_row 2 "compare vs cmp -l >file, 1 byte differs per 64 KiB" "$med_k_sparse" "$med_cmp_sparse" \
  "$(ratio "$med_k_sparse" "$med_cmp_sparse")" "<= 1.0"

echo "== row 3: two fully different files =="
clean_dense() { clean_cwd; clean_out; }
measure 3 "$runs3" clean_dense k_dense cmp_dense
# The records really were written: one 6-byte record per byte.
clean_dense
k_dense || [ $? -eq 1 ]
result=$(ls "$work"/cwd)
expected=$((19 + 6 * diff_mib * 1048576))
actual=$(stat -c %s "$work/cwd/$result")
if [ "$actual" != "$expected" ]; then
  echo "bench: the result file has $actual bytes, not $expected" >&2
  exit 1
fi
add_row 3 "compare --keep vs cmp -l >file, ${diff_mib} MiB all differ" "$med_k_dense" "$med_cmp_dense" \
  "$(ratio "$med_k_dense" "$med_cmp_dense")" "<= 0.1"
clean_dense

echo "== row 4: copy of one big file =="
measure 4 "$runs" clean_out k_copy cp_copy dd_copy
add_row 4a "copy vs dd bs=8192, ${big} MiB" "$med_k_copy" "$med_dd_copy" \
  "$(ratio "$med_k_copy" "$med_dd_copy")" "<= 1.1"
add_row 4b "copy vs cp --preserve=mode,timestamps, ${big} MiB" "$med_k_copy" "$med_cp_copy" \
  "$(ratio "$med_k_copy" "$med_cp_copy")" "reported"
clean_out

echo "== row 5: small files copied one by one =="
measure 5 "$runs" clean_small k_small cp_small
# System calls per copied file: the count for all files less the count for
# one file (the start of the process), over the files after the first.
calls() { strace -c -f -o "$work/out/strace.txt" "$@" >/dev/null; awk '$NF == "total" {print $4}' "$work/out/strace.txt"; }
clean_small; k_all=$(calls "$bin/kestravo_bench_copy_small" "$work/small/src" "$work/small/dst" "$files")
cp "$work/out/strace.txt" "$work/out/strace-kestravo.txt"
clean_small; k_one=$(calls "$bin/kestravo_bench_copy_small" "$work/small/src" "$work/small/dst" 1)
clean_small; c_all=$(calls cp --preserve=mode,timestamps "${small_files[@]}" "$work/small/dst/")
clean_small; c_one=$(calls cp --preserve=mode,timestamps "${small_files[0]}" "$work/small/dst/")
per_file() { awk -v a="$1" -v b="$2" -v n="$files" 'BEGIN { printf "%.1f", (a - b) / (n - 1) }'; }
k_calls=$(per_file "$k_all" "$k_one")
c_calls=$(per_file "$c_all" "$c_one")
echo "row 5: system calls per copied file: kestravo $k_calls, cp $c_calls"
echo "row 5: kestravo's calls per file by name:"
awk -v n="$files" '$4 ~ /^[0-9]+$/ && $NF != "total" { printf "  %-16s %6.2f\n", $NF, $4 / n }' \
  "$work/out/strace-kestravo.txt" | sort -k2 -gr | head -12
add_row 5 "${files} small files, COPYFILE vs cp (calls/file ${k_calls} vs ${c_calls})" \
  "$med_k_small" "$med_cp_small" "$(ratio "$med_k_small" "$med_cp_small")" "<= 2.0"
clean_small

echo "== rows 6 and 8: lookups in directories of 100 and $entries entries =="
# Directory scans of one FILEEXIST of a missing name in a fresh process:
# the directory opens (the index reads a directory once, then keeps it).
# (kestravo exists answers 1 for a missing name.)
(cd "$work/cwd" && strace -f -e trace=openat,open -o "$work/out/strace-exists.txt" \
   "$kestravo" exists "$work/bigdir/QWERTYUI" >/dev/null) || [ $? -eq 1 ]
scans=$(grep -c 'O_DIRECTORY' "$work/out/strace-exists.txt" || true)
echo "row 6: directory scans of one FILEEXIST of a missing name: $scans"
min_time=1
[ "$quick" = 1 ] && min_time=0.05
KESTRAVO_BENCH_DIR=$work/bigdir KESTRAVO_BENCH_ENTRIES=$entries \
  "$bin/kestravo_bench_file_exist" --benchmark_min_time="$min_time" \
  --benchmark_out="$work/out/exist.json" --benchmark_out_format=json | tee "$work/out/exist.txt"
# us NAME [FILE]: the time of one call of benchmark NAME in microseconds, in
# the first run's output or in FILE.
us() {
  awk -v name="$1" '
    index($0, "\"name\": \"" name "\"") { hit = 1 }
    hit && /"real_time"/ { gsub(/[^0-9.e+-]/, "", $2); printf "%.2f", $2; exit }' "${2:-$work/out/exist.json}"
}
# Rows 6a to 6c compare two benchmarks run one after the other, a second
# apart: a change of the machine's pace between them moves the ratio. The
# missing-name benchmarks and their peer run $runs times in all, taking
# turns, and each row takes the medians.
exist_runs=("$work/out/exist.json")
for ((r = 1; r < runs; r++)); do
  KESTRAVO_BENCH_DIR=$work/bigdir KESTRAVO_BENCH_ENTRIES=$entries \
    "$bin/kestravo_bench_file_exist" --benchmark_filter='_Missing/' --benchmark_min_time="$min_time" \
      --benchmark_out="$work/out/exist$r.json" --benchmark_out_format=json >/dev/null
  exist_runs+=("$work/out/exist$r.json")
done
us_median() {
  local f values=()
  for f in "${exist_runs[@]}"; do values+=("$(us "$1" "$f")"); done
  echo "row 6: $1: runs ${values[*]} -> median $(median "${values[@]}") us" >&2
  median "${values[@]}"
}
m100=$(us_median BM_FileExist_Missing/100); mbig=$(us_median BM_FileExist_Missing/-1)
s100=$(us_median BM_Stat_Missing/100); sbig=$(us_median BM_Stat_Missing/-1)
add_row 6a "FILEEXIST missing, ${entries} vs 100 entries: us/call" "$mbig" "$m100" \
  "$(ratio "$mbig" "$m100")" "<= 1.5"
add_row 6b "FILEEXIST missing vs stat of it, ${entries} entries: us" "$mbig" "$sbig" \
  "$(ratio "$mbig" "$sbig")" "<= 2.5"
add_row 6c "FILEEXIST missing vs stat of it, 100 entries: us" "$m100" "$s100" \
  "$(ratio "$m100" "$s100")" "reported"
add_row 6d "FILEEXIST case variant / exact, ${entries} entries: us" \
  "$(us BM_FileExist_CaseVariant/-1)" "$(us BM_FileExist_ExactHit/-1)" "-" "scans/call ${scans}"
g0=$(us BM_GetFreeFile/0); gbig=$(us BM_GetFreeFile/-1)
c0=$(us BM_CompareFile/0/manual_time); cbig=$(us BM_CompareFile/-1/manual_time)

echo "== row 7: filling one directory with $fill small files, one COPYFILE each =="
clean_fill() { rm -rf "$work/fill/dst"; mkdir "$work/fill/dst"; sync; }
k_fill_small() { "$bin/kestravo_bench_copy_small" "$work/fill/src" "$work/fill/dst" 1000; }
k_fill_big() { "$bin/kestravo_bench_copy_small" "$work/fill/src" "$work/fill/dst" "$fill"; }
measure 7 "$runs3" clean_fill k_fill_small k_fill_big
per_small=$(awk -v t="$med_k_fill_small" 'BEGIN { printf "%.1f", t / 1000 * 1e6 }')
per_big=$(awk -v t="$med_k_fill_big" -v n="$fill" 'BEGIN { printf "%.1f", t / n * 1e6 }')
add_row 7 "COPYFILE per file (us) filling a directory: ${fill} vs 1000" "$per_big" "$per_small" \
  "$(ratio "$per_big" "$per_small")" "<= 1.5"
clean_fill
add_row 8a "GETFREEFILE, ${entries} entries vs empty: us/call" "$gbig" "$g0" "$(ratio "$gbig" "$g0")" "<= 2.0"
add_row 8b "COMPAREFILE of 1 KiB files, ${entries} vs empty: us" "$cbig" "$c0" "$(ratio "$cbig" "$c0")" "<= 2.0"

echo "== row 9: the listing of two fully different files =="
# Both write their listing (about 17 bytes per byte) to a file. kestravo
# compares into its result file, reads the records back in bulk and formats
# them; the two listings must be the same bytes.
k_list() { cd "$work/cwd" && "$kestravo" compare -l "$work/list1" "$work/list2" >"$work/out/k.txt"; }
cmp_list() { cmp -l "$work/list1" "$work/list2" >"$work/out/cmp.txt"; }
measure 9 "$runs3" clean_cwd k_list cmp_list
k_list || [ $? -eq 1 ]
cmp_list || [ $? -eq 1 ]
if ! cmp -s "$work/out/k.txt" "$work/out/cmp.txt"; then
  echo "bench: kestravo compare -l and cmp -l wrote different listings" >&2
  exit 1
fi
if [ -n "$(ls "$work/cwd")" ]; then
  echo "bench: kestravo compare -l left a file behind: $(ls "$work/cwd")" >&2
  exit 1
fi
add_row 9 "compare -l vs cmp -l >file, ${list_mib} MiB all differ" "$med_k_list" "$med_cmp_list" \
  "$(ratio "$med_k_list" "$med_cmp_list")" "<= 0.5"
clean_out

echo "== row 10: copy and move of $copy_mib MiB on $fstype and tmpfs, a sparse file =="
# The same file copied on the file system of $work and within a tmpfs,
# each against cp in the same run; a sparse file of 2 GiB with 1 MiB of
# data (512 KiB at each end), whose copy must stay as sparse; and a move
# from $work to the tmpfs against mv.
"$bin/kestravo_bench_inputs" random "$work/copy1" $((copy_mib * 1048576)) 4
cp "$work/copy1" "$shm/copy1"
"$bin/kestravo_bench_inputs" random "$work/head" 524288 5
truncate -s 2G "$work/sparse"
dd if="$work/head" of="$work/sparse" conv=notrunc status=none
dd if="$work/head" of="$work/sparse" bs=524288 seek=4095 conv=notrunc status=none
# The new inputs are written back before any timing, so that no run meets
# the writeback of a gigabyte it did not write.
sync
cat "$work/copy1" "$shm/copy1" "$work/sparse" >/dev/null
clean_copies() { rm -f "$work/out/copy" "$shm/copy"; sync; }
k_copy_disk() { "$kestravo" copy "$work/copy1" "$work/out/copy"; }
cp_copy_disk() { cp --preserve=mode,timestamps "$work/copy1" "$work/out/copy"; }
k_copy_shm() { "$kestravo" copy "$shm/copy1" "$shm/copy"; }
cp_copy_shm() { cp --preserve=mode,timestamps "$shm/copy1" "$shm/copy"; }
k_copy_sparse() { "$kestravo" copy "$work/sparse" "$work/out/copy"; }
cp_copy_sparse() { cp --preserve=mode,timestamps "$work/sparse" "$work/out/copy"; }
measure 10a "$runs10" clean_copies k_copy_disk cp_copy_disk
measure 10b "$runs10" clean_copies k_copy_shm cp_copy_shm
measure 10c "$runs10" clean_copies k_copy_sparse cp_copy_sparse
clean_copies; k_copy_sparse
sparse_src=$(du -k "$work/sparse" | cut -f1); sparse_copy=$(du -k "$work/out/copy" | cut -f1)
if ! cmp -s "$work/sparse" "$work/out/copy"; then
  echo "bench: the copy of the sparse file differs from it" >&2
  exit 1
fi
prepare_move() { rm -f "$shm/moved"; cp "$work/copy1" "$work/out/move"; sync; }
k_move() { "$kestravo" move "$work/out/move" "$shm/moved"; }
mv_move() { mv "$work/out/move" "$shm/moved"; }
measure 10d "$runs10" prepare_move k_move mv_move

# Peak memory of the big copy, against a copy of 4 KiB: the copy's memory
# does not grow with the file.
head -c 4096 "$work/copy1" >"$work/small4k"
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
clean_copies; rss_big=$(rss "$kestravo" copy "$work/copy1" "$work/out/copy")
clean_copies; rss_small=$(rss "$kestravo" copy "$work/small4k" "$work/out/copy")
add_row 10a "copy vs cp --preserve, ${copy_mib} MiB on $fstype" "$med_k_copy_disk" "$med_cp_copy_disk" \
  "$(ratio "$med_k_copy_disk" "$med_cp_copy_disk")" "<= 1.05"
add_row 10b "copy vs cp --preserve, ${copy_mib} MiB on tmpfs" "$med_k_copy_shm" "$med_cp_copy_shm" \
  "$(ratio "$med_k_copy_shm" "$med_cp_copy_shm")" "<= 1.05"
add_row 10c "copy vs cp, 2 GiB sparse, 1 MiB data (du ${sparse_copy} vs ${sparse_src} KiB)" \
  "$med_k_copy_sparse" "$med_cp_copy_sparse" "$(ratio "$med_k_copy_sparse" "$med_cp_copy_sparse")" \
  "<= 2.0, du <= source"
add_row 10d "move vs mv, ${copy_mib} MiB from $fstype to tmpfs" "$med_k_move" "$med_mv_move" \
  "$(ratio "$med_k_move" "$med_mv_move")" "<= 1.1"
add_row 10e "peak RSS (KiB) of a ${copy_mib} MiB copy vs a 4 KiB copy" "$rss_big" "$rss_small" \
  "$(printf '%+d' $((rss_big - rss_small)))" "<= +2048"

echo "== row 12: compare of $copy_mib MiB identical files, one difference at the end, every byte different =="
# 12a: two identical files of row 10's size against cmp, warm. 12b: a
# quarter of that size, the files differing in their last byte only, so
# that cmp (which stops at the first difference) reads them whole too.
# 12c: the two fully different files of row 3 into a kept result file,
# against the same comparison made with the mechanics COMPAREFILE had
# before (4 KiB reads, records written 16 KiB at a time:
# kestravo_bench_compare_before), whose result file must hold the same
# count and records. Row 10's other files go first, so that these fit in
# the room they leave.
rm -f "$shm/copy1" "$shm/copy" "$shm/moved" "$work/out/copy" "$work/out/move"
cp "$work/copy1" "$work/copy2"
end_mib=$(( copy_mib / 4 > 1 ? copy_mib / 4 : 1 ))
# Both written whole by the inputs program, as every other big input is: the
# page cache reads a file written in small pieces (head, cp of such a file)
# markedly slower, whichever program reads it.
"$bin/kestravo_bench_inputs" random "$work/end1" $((end_mib * 1048576)) 6
"$bin/kestravo_bench_inputs" random "$work/end2" $((end_mib * 1048576)) 6
last=$(od -An -tu1 -j $((end_mib * 1048576 - 1)) -N1 "$work/end1" | tr -d ' ')
printf "\\$(printf '%03o' $(( (last + 1) % 256 )))" |
  dd of="$work/end2" bs=1 seek=$((end_mib * 1048576 - 1)) conv=notrunc status=none
if [ "$(cmp -l "$work/end1" "$work/end2" | awk 'END { print NR, $1 }')" != "1 $((end_mib * 1048576))" ]; then
  echo "bench: the files of row 12b do not differ in their last byte alone" >&2
  exit 1
fi
sync
cat "$work/copy1" "$work/copy2" "$work/end1" "$work/end2" >/dev/null
k_same_big() { cd "$work/cwd" && "$kestravo" compare "$work/copy1" "$work/copy2" >/dev/null; }
cmp_same_big() { cmp "$work/copy1" "$work/copy2"; }
k_end() { cd "$work/cwd" && "$kestravo" compare "$work/end1" "$work/end2" >/dev/null; }
cmp_end() { cmp "$work/end1" "$work/end2" >/dev/null; }
before_dense() { "$bin/kestravo_bench_compare_before" "$work/diff1" "$work/diff2" "$work/out/before.cmp"; }
measure 12a "$runs" clean_cwd k_same_big cmp_same_big
measure 12b "$runs" clean_cwd k_end cmp_end
measure 12c "$runs3" clean_dense k_dense before_dense
clean_dense
k_dense || [ $? -eq 1 ]
before_dense || [ $? -eq 1 ]
if ! cmp -s -i 15 "$work/cwd/$(ls "$work"/cwd)" "$work/out/before.cmp"; then
  echo "bench: the result files of row 12c differ from their count on" >&2
  exit 1
fi
clean_dense
rm -f "$work/copy2" "$work/end1" "$work/end2"
add_row 12a "compare vs cmp, identical ${copy_mib} MiB" "$med_k_same_big" "$med_cmp_same_big" \
  "$(ratio "$med_k_same_big" "$med_cmp_same_big")" "<= 0.4"
add_row 12b "compare vs cmp, ${end_mib} MiB, one difference at the end" "$med_k_end" "$med_cmp_end" \
  "$(ratio "$med_k_end" "$med_cmp_end")" "<= 0.4"
add_row 12c "compare --keep vs 4 KiB reads/16 KiB writes, ${diff_mib} MiB all differ" "$med_k_dense" \
  "$med_before_dense" "$(ratio "$med_k_dense" "$med_before_dense")" "<= 0.5"
clean_copies
rm -f "$work/copy1" "$shm/copy1" "$work/sparse" "$work/out/move" "$shm/moved"

echo "== micro-benchmarks: the compare inner loop and name resolution =="
"$bin/kestravo_bench_micro" --benchmark_min_time="$min_time"

echo "== difference records one by one and in bulk, and the exported boundary =="
"$bin/kestravo_bench_records" --benchmark_min_time="$min_time"

echo
echo "== row 11: the tool, one process per copy =="
# 11a: one kestravo copy of a 4 KiB file into the big directory against one
# cp, the copy removed before each run (untimed). A process that looks in a
# directory once or twice pays a probe or a read of it, never the name
# index's watch. Single runs take milliseconds: many runs, the median.
runs_many=$(( runs * 4 + 1 ))
"$bin/kestravo_bench_inputs" random "$work/small4k" 4096 4
clean_into_big() { rm -f "$work/bigdir/small4k"; }
k_into_big() { "$kestravo" copy "$work/small4k" "$work/bigdir/"; }
cp_into_big() { cp --preserve=mode,timestamps "$work/small4k" "$work/bigdir/"; }
measure 11a "$runs_many" clean_into_big k_into_big cp_into_big
clean_into_big
add_row 11a "one tool copy of 4 KiB into ${entries} entries vs one cp" "$med_k_into_big" "$med_cp_into_big" \
  "$(ratio "$med_k_into_big" "$med_cp_into_big")" "<= 1.5"
# 11b: the small files of row 5, each copied by a process of its own.
k_each() { local f; for f in "${small_files[@]}"; do "$kestravo" copy "$f" "$work/small/dst/" || return 2; done; }
cp_each() { local f; for f in "${small_files[@]}"; do cp --preserve=mode,timestamps "$f" "$work/small/dst/" || return 2; done; }
measure 11b "$runs3" clean_small k_each cp_each
clean_small
per_k_each=$(awk -v t="$med_k_each" -v n="$files" 'BEGIN { printf "%.2f", t / n * 1e3 }')
per_cp_each=$(awk -v t="$med_cp_each" -v n="$files" 'BEGIN { printf "%.2f", t / n * 1e3 }')
add_row 11b "${files} small files, one tool process each vs one cp each: ms/file" "$per_k_each" "$per_cp_each" \
  "$(ratio "$per_k_each" "$per_cp_each")" "<= 1.5"

echo "== results (median seconds; ratio kestravo/peer, lower is better) =="
for n in "${notes[@]}"; do echo "note: $n"; done
printf '%-4s %-58s %10s %10s %7s  %s\n' row what kestravo peer ratio target
for r in "${rows[@]}"; do echo "$r"; done
