#!/usr/bin/env bash
# Checks that every C++ file in the repository is formatted with the committed .clang-format
# (clang-format 14, as on Debian 12); prints what differs and fails when any file is not.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.hpp' '*.cc')
if ! "$format" --style=file --dry-run --Werror "${files[@]}"; then
  echo "check-format: files above are not formatted (run: $format -i FILE)" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
