#!/usr/bin/env bash
# Builds one libFuzzer target (if needed) and runs it for a set time.
#
#   bash fuzz/run.sh TARGET SECONDS      e.g. bash fuzz/run.sh ber_decode 30
#
# The target runs over a working corpus, fuzz/corpus-work-TARGET (not
# committed), that starts from the committed seeds and keeps what the runs
# find interesting. Inputs that break the target are saved in
# fuzz/corpus-work-TARGET-findings/. Prints the executions and the findings;
# exits 1 when there are findings. Builds with clang in build-fuzz, an
# optimised tree of the fuzz targets alone, or in the tree FUZZ_BUILD names
# (`make fuzz-smoke` names the ASan+UBSan test tree, configured with the
# fuzz targets).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TARGET SECONDS" >&2
  exit 2
fi
target=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
case "$build" in /*) ;; *) build=$root/$build ;; esac
jobs=${JOBS:-2}

case $target in
  ber_decode) seeds=$root/fuzz/corpus/ber ;;
  *) seeds=$root/fuzz/corpus/$target ;;
esac
work=$root/fuzz/corpus-work-$target
findings=$root/fuzz/corpus-work-$target-findings
mkdir -p "$work" "$findings"

if [ ! -f "$build/build.ninja" ]; then
  CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYJET_BUILD_TESTS=OFF \
    -DTALLYJET_BUILD_FUZZ=ON -DTALLYJET_WERROR=ON >/dev/null
fi
# FUZZ_PREBUILT: the caller built the target, and may run several at once.
if [ -z "${FUZZ_PREBUILT:-}" ]; then
  cmake --build "$build" --target "${target}_fuzzer" -j "$jobs" >/dev/null
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  "$build/fuzz/${target}_fuzzer" "$work" "$seeds" \
    -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=1024 \
    -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
echo "$target: ${executions:-?} executions in ${seconds} s, corpus $(ls "$work" | wc -l) inputs"
found=$(ls "$findings")
if [ -n "$found" ] || [ "$status" -ne 0 ]; then
  echo "$target: findings in $findings:"
  echo "$found" | sed 's/^/  /'
  grep -E 'ERROR|invariant broken|runtime error|SUMMARY' "$log" | head -20 || true
  exit 1
fi
echo "$target: no findings"
