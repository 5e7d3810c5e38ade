#!/usr/bin/env bash
# Checks that every C and C++ source of the tree is formatted as
# .clang-format says; prints what differs and fails when any file is not.
# With --fix, formats them in place instead.
#
#   CLANG_FORMAT   the clang-format to run (default: clang-format)
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format="${CLANG_FORMAT:-clang-format}"

fix=0
case "${1:-}" in
"") ;;
--fix) fix=1 ;;
*)
  echo "usage: check-format.sh [--fix]" >&2
  exit 2
  ;;
esac

command -v "$clang_format" > /dev/null || {
  echo "check-format.sh: $clang_format not found (scripts/install-deps.sh installs it)" >&2
  exit 1
}

# The files of the repository, or of the tree outside the build folders
# where it is no git checkout.
patterns=('*.c' '*.h' '*.cc' '*.cpp' '*.hpp')
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- "${patterns[@]}")
else
  mapfile -d '' files < <(find . -path './build*' -prune -o -path ./.git -prune -o \
    \( -name '*.c' -o -name '*.h' -o -name '*.cc' -o -name '*.cpp' -o -name '*.hpp' \) \
    -type f -print0)
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "check-format.sh: no sources found" >&2
  exit 1
fi

if [ "$fix" -eq 1 ]; then
  "$clang_format" -i -- "${files[@]}"
  echo "check-format.sh: formatted ${#files[@]} files"
else
  # One file at a time: clang-format stops at the first file that fails.
  unformatted=()
  for f in "${files[@]}"; do
    "$clang_format" --dry-run -Werror --ferror-limit=3 -- "$f" ||
      unformatted+=("$f")
  done
  if [ "${#unformatted[@]}" -ne 0 ]; then
    echo "check-format.sh: ${#unformatted[@]} of ${#files[@]} files are not" \
         "formatted (scripts/check-format.sh --fix formats them):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
  fi
  echo "check-format.sh: ${#files[@]} files formatted as .clang-format says"
fi
