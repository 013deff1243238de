#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang with libFuzzer, ASan and UBSan) and
# runs each of them for a while, side by side.
#
#   scripts/fuzz.sh                 every target for FUZZ_SECONDS seconds (default 60)
#   scripts/fuzz.sh --smoke         every target for about 10 seconds
#   scripts/fuzz.sh [--smoke] NAME  only the named targets
#
# Environment: FUZZ_SECONDS, FUZZ_JOBS (targets run at once, default: all),
# FUZZ_BUILD (build folder, default build/fuzz), CXX_FUZZ (compiler).
# Each target starts from its seeds in fuzz/corpus/<target> and keeps what it
# learns in $FUZZ_BUILD/corpus/<target>; a crash, a timeout (-timeout=5: no
# input may take longer) or a memory blow-up (-rss_limit_mb=2048) leaves its
# input in $FUZZ_BUILD/crashes/ and makes the script exit 1.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
targets=()
for arg in "$@"; do
  case $arg in
    --smoke) seconds=10 ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $arg" >&2; exit 2 ;;
    *) targets+=("$arg") ;;
  esac
done
build=${FUZZ_BUILD:-$root/build/fuzz}

compiler=${CXX_FUZZ:-}
if [ -z "$compiler" ]; then
  for c in clang++-14 clang++; do
    if command -v "$c" >/dev/null 2>&1; then compiler=$c; break; fi
  done
fi
if [ -z "$compiler" ]; then
  echo "fuzz.sh: no clang++ found; scripts/install-deps.sh installs clang-14 and libclang-rt-14-dev" >&2
  exit 1
fi

mkdir -p "$build"
if ! cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  exit 1
fi
if ! cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1; then
  grep -E "error|Error" "$build/build.log" | head -40 >&2
  echo "fuzz.sh: the fuzz targets do not build (full log: $build/build.log)" >&2
  exit 1
fi

if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
jobs=${FUZZ_JOBS:-${#targets[@]}}

# Scratch files of the targets that read from a file, in memory when we can.
scratch_root=/dev/shm
[ -d "$scratch_root" ] && [ -w "$scratch_root" ] || scratch_root=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$scratch_root/cesetup-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/crashes" "$build/logs"

run_one() {
  local target=$1
  local work="$build/corpus/$target"
  mkdir -p "$work" "$scratch/$target"
  FUZZ_SCRATCH="$scratch/$target" \
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/$target" "$work" "$root/fuzz/corpus/$target" \
      -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$target-" >"$build/logs/$target.log" 2>&1
  echo $? >"$build/logs/$target.rc"
}

start=$(date +%s)
echo "fuzzing ${#targets[@]} targets for ${seconds} s each ($jobs at a time)"
running=0
for target in "${targets[@]}"; do
  if [ ! -x "$build/$target" ]; then
    echo "fuzz.sh: no target $target" >&2
    exit 2
  fi
  rm -f "$build/logs/$target.rc"
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait

failed=0
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  rc=$(cat "$build/logs/$target.rc" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ "$rc" = 0 ]; then
    printf '  %-24s ok      %12s executions\n' "$target" "${runs:-?}"
  else
    failed=1
    printf '  %-24s FAILED  %12s executions (exit %s)\n' "$target" "${runs:-?}" "$rc"
    grep -E "ERROR:|runtime error|check failed|Test unit written|SUMMARY" "$log" | head -8 | sed 's/^/      /'
    echo "      full log: $log"
  fi
done
echo "fuzzing took $(( $(date +%s) - start )) s"
exit $failed
