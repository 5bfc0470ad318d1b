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
