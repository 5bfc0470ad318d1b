#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configure, build and run the whole test suite through CTest.
#   CXX=clang++ scripts/test.sh            build with another compiler
#   BUILD_DIR=build-asan scripts/test.sh -DKESTRAVO_SANITIZE=ON
# Extra arguments go to the CMake configure step. The tests are asked for
# explicitly (-DKESTRAVO_TESTS=ON), so a missing GoogleTest stops the
# configure instead of leaving the suite out.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}

if ! command -v cmake >/dev/null || [ ! -d /usr/include/gtest ]; then
  scripts/install-deps.sh
fi

cmake_args=(-S . -B "$build_dir" -DKESTRAVO_TESTS=ON)
if [ -n "${CXX:-}" ]; then
  cmake_args+=("-DCMAKE_CXX_COMPILER=$CXX")
fi
cmake "${cmake_args[@]}" "$@"
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" -j "$jobs" --output-on-failure --timeout 600

# The Python package's tests (python/tests), against the library just built.
# A sanitizer build's library needs the sanitizer runtime in the process that
# loads it, which python is not built with, so those builds skip them.
# The first Python that has pytest: $PYTHON, python3, then Debian's own
# (python3-pytest installs into it).
pick_python() {
  local candidate
  for candidate in ${PYTHON:-} python3 /usr/bin/python3; do
    if command -v "$candidate" >/dev/null && "$candidate" -c 'import pytest' 2>/dev/null; then
      echo "$candidate"
      return
    fi
  done
}
run_python_tests() {
  local library python status=0
  library="$(cd "$build_dir" && pwd)/libkestravo.so"
  if [ ! -e "$library" ]; then
    echo "scripts/test.sh: $library was not built" >&2
    return 1
  fi
  python=$(pick_python)
  if [ -z "$python" ]; then
    scripts/install-deps.sh
    python=$(pick_python)
  fi
  if [ -z "$python" ]; then
    echo "scripts/test.sh: no Python with pytest (Debian: python3-pytest)" >&2
    return 1
  fi
  echo "== Python tests ($python, $library)"
  KESTRAVO_LIBRARY="$library" PYTHONPATH="$PWD/python${PYTHONPATH:+:$PYTHONPATH}" \
    PYTHONDONTWRITEBYTECODE=1 "$python" -m pytest -q -rs -p no:cacheprovider python/tests || status=$?
  # pytest: 0 all passed, 1 some failed, 2 interrupted, 3 internal error,
  # 4 usage error, 5 no tests collected; everything but 0 fails the run.
  if [ "$status" -ne 0 ]; then
    echo "scripts/test.sh: the Python tests failed (pytest exit status $status)" >&2
    return "$status"
  fi
}
if grep -Eq '^KESTRAVO_(SANITIZE|TSAN):BOOL=ON' "$build_dir/CMakeCache.txt"; then
  echo "== Python tests skipped in a sanitizer build"
else
  run_python_tests
fi
