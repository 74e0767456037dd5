#!/usr/bin/env bash
# Runs make targets one after another, the stages of `make test` and
# `make check`, and ends with one line per stage: its time and how it
# ended, so that a stage that grows slow is seen the day it does.
#
#   bash scripts/run-stages.sh unit-test monitoring-test ...
#   bash scripts/run-stages.sh "package-test PACKAGE_BUILD_DIR=build"
#
# A stage is a make target, with make arguments of its own after it. The
# first stage that fails ends the run (what ran is still tabled); the exit
# status is that stage's, or 0.
set -uo pipefail
cd "$(dirname "$0")/.."

names=()
seconds=()
results=()
status=0
run_start=$(date +%s%N)
for stage in "$@"; do
  read -r -a words <<<"$stage"
  start=$(date +%s%N)
  make --no-print-directory "${words[@]}"
  rc=$?
  names+=("${words[0]}")
  seconds+=("$((($(date +%s%N) - start) / 1000000000))")
  if [ "$rc" -eq 0 ]; then
    results+=(ok)
  else
    results+=("failed ($rc)")
    status=$rc
    break
  fi
done

echo
echo "stage               seconds  result"
for i in "${!names[@]}"; do
  printf '%-18s %8s  %s\n' "${names[$i]}" "${seconds[$i]}" "${results[$i]}"
done
printf '%-18s %8s\n' total "$((($(date +%s%N) - run_start) / 1000000000))"
exit "$status"
