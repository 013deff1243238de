#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the tree is not laid out as
# .clang-format says. `clang-format -i FILE` (or `git clang-format` for the
# lines you change) mends it.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find src tools tests bench fuzz -name '*.cpp' -o -name '*.h')
fi
# One run over every file; its complaints start with the file's name.
if ! out=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  echo "not formatted as .clang-format says (clang-format -i mends it):" >&2
  grep -oE '^[^:]+\.(cpp|h):' <<<"$out" | sort -u | sed 's/:$//; s/^/  /' >&2
  exit 1
fi
echo "${#files[@]} files formatted"
