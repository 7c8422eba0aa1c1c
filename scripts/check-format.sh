#!/usr/bin/env bash
# Checks that every C++ source the repository tracks is formatted as
# .clang-format says. The style is pinned to clang-format 14 (Debian 12's):
# another major version formats some constructs differently, so with one the
# check is skipped with a note rather than failing on the tool's own changes.
#   scripts/check-format.sh          check, listing the files that differ
#   scripts/check-format.sh --fix    format them in place
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1 &&
     "$candidate" --version | grep -q 'version 14\.'; then
    formatter=$candidate
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "check-format.sh: clang-format 14 not found; formatting not checked" >&2
  exit 0
fi

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$formatter" -i "${sources[@]}"
  exit 0
fi
unformatted=()
for source in "${sources[@]}"; do
  if ! "$formatter" --dry-run --Werror "$source" >/dev/null 2>&1; then
    unformatted+=("$source")
  fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "check-format.sh: not formatted as .clang-format says (scripts/check-format.sh --fix):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check-format.sh: ${#sources[@]} files formatted"
