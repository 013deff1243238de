#!/usr/bin/env bash
# make bench: every benchmark in turn, its tables written to bench/results.md
# (and shown as they come). The file is written whole or not at all: a run
# that fails leaves the last results as they were.
#
# usage: bench/run.sh [BASELINE_COMMIT]
#   BASELINE_COMMIT: an earlier commit whose setup.exe the end-to-end table
#   times beside today's (empty: no such row).
set -euo pipefail
cd "$(dirname "$0")/.."
baseline=${1:-}
results=bench/results.md
part=$results.part-$$
trap 'rm -f "$part"' EXIT

{
  echo "# Benchmark results"
  echo
  echo "Written by \`make bench\` at $(git rev-parse --short=12 HEAD)$(git diff --quiet HEAD -- src tools bench || echo ' (with uncommitted changes)'),"
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), on $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start."
  echo "Read the figures as ratios between rows of one table: every row of a table was measured"
  echo "in the same run, under the same conditions. docs/performance.md says what they mean."
  echo
  echo "## The codec"
  echo
  out/bin/lzhuf_bench
  echo
  echo "## The setup's extraction, native against Wine"
  python3 bench/wine_extract.py
  echo
  echo "## The user's wait, end to end"
  echo
  if [ -n "$baseline" ]; then
    stub=$(bench/baseline_stub.sh "$baseline")
    python3 bench/setup_vs_nsis.py --baseline-stub "$stub" --baseline-name "$baseline"
    echo
    python3 bench/user_wait.py --baseline-stub "$stub" --baseline-name "$baseline"
  else
    python3 bench/setup_vs_nsis.py
    echo
    python3 bench/user_wait.py
  fi
  echo
  python3 bench/download_size.py
} | grep --line-buffered -v '^making the Wine prefix' | tee "$part"
mv "$part" "$results"
echo "wrote $results"
