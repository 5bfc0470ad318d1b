#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build and test dependencies from Debian's packages.
set -euo pipefail
packages=(cmake g++ clang make pkg-config libgtest-dev libgmock-dev libbenchmark-dev diffutils
          libclang-rt-14-dev tzdata groff-base man-db
          # The ABI check against tests/abi/libkestravo.abi (abidw, abidiff).
          abigail-tools
          # The Python package: its tests, and pip install --no-build-isolation
          # into a virtual environment (setuptools and wheel build it there).
          python3 python3-pytest python3-setuptools python3-wheel python3-venv python3-pip)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi
