#!/usr/bin/env bash
# Builds setup.exe as it was at a given commit, once, under build/baseline/,
# and prints its path: the end-to-end benchmark times it beside today's.
# usage: bench/baseline_stub.sh COMMIT
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse --short=12 "${1:?usage: baseline_stub.sh COMMIT}^{commit}")
tree=build/baseline/$commit
stub=$tree/out/win32/setup.exe
if [ ! -f "$stub" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  git archive "$commit" | tar -x -C "$tree"
  # Only the cross-built program is needed; its own Makefile knows how.
  make -C "$tree" win32 >"$tree.log" 2>&1 || { echo "baseline_stub: building $commit failed, see $tree.log" >&2; exit 1; }
fi
echo "$PWD/$stub"
