#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole suite (scripts/test.sh: CTest, then the Python tests) as a user
# without privileges, in a copy of the source tree that this user owns:
#   scripts/test-unprivileged.sh [CMAKE_ARGS...]
# Run as root, it copies the tree (the files git knows, or everything but
# the build directories) into a fresh directory, gives it to
# KESTRAVO_TEST_USER (nobody by default), and builds and tests there as that
# user, with its own HOME and TMPDIR. Tests that need root skip themselves;
# the list of skipped tests and their reasons is printed at the end (pytest
# lists its own skips in its summary). Run by
# another user, it runs scripts/test.sh as that user, in place.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  exec scripts/test.sh "$@"
fi

user=${KESTRAVO_TEST_USER:-nobody}
uid=$(id -u "$user") || { echo "test-unprivileged.sh: no user $user" >&2; exit 1; }
gid=$(id -g "$user")
[ "$uid" -ne 0 ] || { echo "test-unprivileged.sh: $user is root" >&2; exit 1; }

base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
chmod 755 "$base"
as_user() {
  setpriv --reuid="$uid" --regid="$gid" --clear-groups -- \
    env HOME="$base/home" TMPDIR="$base/tmp" USER="$user" LOGNAME="$user" "$@"
}
if ! as_user test -x "$base"; then
  echo "test-unprivileged.sh: $user cannot reach $base (a directory above is closed to it);" \
       "set TMPDIR to a directory every user may search" >&2
  exit 1
fi

tree=$base/kestravo
mkdir -p "$tree" "$base/home" "$base/tmp"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -C "$tree" -xf -
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tree" -xf -
fi
chown -R "$uid:$gid" "$base/kestravo" "$base/home" "$base/tmp"

echo "== scripts/test.sh as $user (uid $uid) in $tree"
status=0
(cd "$tree" && as_user env BUILD_DIR=build scripts/test.sh "$@") || status=$?

# What did not run as this user, and why: the skip messages from CTest's log.
log=$tree/build/Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  echo "== tests skipped as $user"
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = $3 }
    /^[^ ].*: Skipped$/ { want = 1; next }
    want && NF { print "  " name ": " $0; want = 0 }
  ' "$log" | sort -u
fi
exit "$status"
