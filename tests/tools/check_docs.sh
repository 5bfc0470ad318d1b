#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the tool's documentation against the tool itself:
#   check_docs.sh TOOL SOURCE_DIR
# - the man page (docs/kestravo.1) renders without a single groff warning;
# - every command that `kestravo --help` lists has its section in the man
#   page and in docs/tool.md and is completed by the bash completion;
# - every option that `kestravo COMMAND --help` shows is in the man page and
#   is completed for that command;
# - every environment variable that the library, the tool or the Python
#   package reads is in the man page's ENVIRONMENT section.
set -euo pipefail

tool=$1 source_dir=$2
man_page=$source_dir/docs/kestravo.1
tool_md=$source_dir/docs/tool.md
completion=$source_dir/tools/completion/kestravo.bash
failures=0
fail() { echo "check_docs: $*" >&2; failures=$((failures + 1)); }

# The man page as text: roff's \- and \e read as - and \.
man_text=$(sed -e 's/\\-/-/g' -e 's/\\e/\\/g' "$man_page")

if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$man_page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $man_page:"$'\n'"$warnings"
else
  echo "check_docs: groff not found (scripts/install-deps.sh installs groff-base); rendering not checked"
fi
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$man_page" >/dev/null 2>&1 || fail "man -l $man_page fails"
fi

# complete WORD...: what the completion offers for the last word.
complete_words() {
  # shellcheck disable=SC1090
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kestravo; printf "%s\n" "${COMPREPLY[@]}"' \
    complete "$completion" "$@"
}

commands=$("$tool" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "no commands in '$tool --help'"
offered=$(complete_words kestravo "")
for command in $commands; do
  grep -q "^\.SS \"\?$command[ ,\"]\|^\.SS \"\?$command\$" "$man_page" ||
    fail "the man page has no section for '$command' (.SS \"$command ...\" in docs/kestravo.1)"
  grep -q "^## .*\b$command\b" "$tool_md" || fail "docs/tool.md has no heading for '$command'"
  grep -qx "$command" <<<"$offered" || fail "the bash completion does not offer '$command'"

  # The options of the usage line and of the option lines ("  -l, --list  ...").
  options=$("$tool" "$command" --help | grep -E '^Usage:|^  +-' | sed -E 's/^  +((-[^ ]+,? ?)+).*/\1/' |
            grep -oE '(^|[][ ,|(])(--[a-z][a-z-]*|-[a-zA-Z])\b' | sed -E 's/^[][ ,|(]//' | sort -u || true)
  offered_options=$(complete_words kestravo "$command" -)
  for option in $options; do
    [ "$option" = -h ] && continue
    grep -qF -- "$option" <<<"$man_text" || fail "the man page does not mention '$command $option'"
    grep -qx -- "$option" <<<"$offered_options" || fail "the completion does not offer '$command $option'"
  done
done

# Environment variables read anywhere: getenv("X") in C and C++; in the
# Python package environ["X"] or environ.get("X"), and any "KESTRAVO_..."
# string (the package names its variable through a constant).
env_vars=$( {
  grep -rhoE '(secure_getenv|getenv)\("[A-Z_][A-Z0-9_]*"\)' "$source_dir/src" "$source_dir/tools" || true
  if [ -d "$source_dir/python/kestravo" ]; then
    grep -rhoE --include='*.py' 'environ(\.get)?[[(] *"[A-Z_][A-Z0-9_]*"|"KESTRAVO_[A-Z0-9_]+"' \
      "$source_dir/python/kestravo" || true
  fi
} | grep -oE '"[A-Z_][A-Z0-9_]*"' | tr -d '"' | sort -u)
environment=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$man_page")
for var in $env_vars; do
  grep -q "^\.B $var\$" <<<"$environment" || fail "the man page's ENVIRONMENT section lacks $var"
done

if [ "$failures" -gt 0 ]; then
  echo "check_docs: $failures problem(s)" >&2
  exit 1
fi
echo "check_docs: $(wc -w <<<"$commands") commands and their options documented and completed;" \
  "environment: ${env_vars:-none}" | tr '\n' ' '
echo
