#!/usr/bin/env bash
# Runs make targets, the stages of `make test` and `make check`, and ends
# with one line per stage: its time and how it ended, so that a stage that
# grows slow is seen the day it does.
#
#   bash scripts/run-stages.sh build unit-test ...
#   bash scripts/run-stages.sh "package-test PACKAGE_BUILD_DIR=build"
#   bash scripts/run-stages.sh build --beside asan-build unit-test --join
#
# A stage is a make target, with make arguments of its own after it.
# `--beside STAGE` starts STAGE in the background, at a lower priority, and
# the stages after it run meanwhile, until `--join` waits for it: a compile
# beside test runs that mostly wait on sockets and timers keeps the cores
# busy, and the tests, ahead of it in the scheduler, keep their timing. Its
# output goes to a file, shown when it fails.
#
# The first stage that fails ends the run (what ran is still tabled); the
# exit status is that stage's, or 0.
set -uo pipefail
cd "$(dirname "$0")/.."

names=()
seconds=()
results=()
status=0
run_start=$(date +%s%N)
beside_pid=""
beside_name=""
beside_log=$(mktemp)
# A stage in the background has a process group of its own (job control on
# while it starts), ended whole when the run ends early. It stays in this
# session: the kernel shares the cores between sessions before niceness
# counts, so a session of its own would make its nice level moot.
trap 'rm -f "$beside_log"; [ -n "$beside_pid" ] && kill -- -"$beside_pid" 2>/dev/null' EXIT

record() {  # NAME START RC [NOTE]
  names+=("$1${4:+ $4}")
  seconds+=("$((($(date +%s%N) - $2) / 1000000000))")
  if [ "$3" -eq 0 ]; then
    results+=(ok)
  else
    results+=("failed ($3)")
    status=$3
  fi
}

join_beside() {
  [ -n "$beside_pid" ] || return 0
  wait "$beside_pid"
  local rc=$?
  beside_pid=""
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$beside_log"
    echo "run-stages: $beside_name failed; its output is above"
  fi
  record "$beside_name" "$beside_start" "$rc" "(beside)"
}

args=("$@")
i=0
while [ "$i" -lt "${#args[@]}" ] && [ "$status" -eq 0 ]; do
  stage=${args[$i]}
  i=$((i + 1))
  case $stage in
    --beside)
      read -r -a words <<<"${args[$i]}"
      i=$((i + 1))
      beside_name=${words[0]}
      beside_start=$(date +%s%N)
      set -m
      nice -n 10 make --no-print-directory "${words[@]}" >"$beside_log" 2>&1 &
      beside_pid=$!
      set +m
      continue
      ;;
    --join)
      join_beside
      continue
      ;;
  esac
  read -r -a words <<<"$stage"
  start=$(date +%s%N)
  make --no-print-directory "${words[@]}"
  record "${words[0]}" "$start" $?
done
[ "$status" -eq 0 ] && join_beside

echo
echo "stage                      seconds  result"
for k in "${!names[@]}"; do
  printf '%-25s %8s  %s\n' "${names[$k]}" "${seconds[$k]}" "${results[$k]}"
done
printf '%-25s %8s\n' "total (wall)" "$((($(date +%s%N) - run_start) / 1000000000))"
exit "$status"
