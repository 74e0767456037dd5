#!/usr/bin/env bash
# Whole-process figures, test-status beside the tools a user would otherwise
# reach for, against one local agent (net-snmp's snmpd on 127.0.0.16:161,
# fast enough that the agent is not what is measured):
#   - a one-shot read: `test-status -q HOST` against `snmpget -v2c` of the
#     same five objects: median wall time of RUNS runs each, instructions
#     (callgrind, every thread), peak resident memory;
#   - start-up: `test-status -v` against `true`.
# Prints rows of the bench table: | what | ours | theirs | ratio | goal |.
#
#   bash bench/process_compare.sh [RUNS]      (default 20; needs root for
#                                              the agent's port 161)
set -euo pipefail

runs=${1:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
tool=$build/src/connector/cmd/test-status/test-status
host=127.0.0.16
oids=(.1.3.6.1.2.1.1.1.0 .1.3.6.1.2.1.25.3.2.1.3.1 .1.3.6.1.2.1.25.3.2.1.5.1
      .1.3.6.1.2.1.25.3.5.1.1.1 .1.3.6.1.2.1.25.3.5.1.2.1)

# shellcheck source=bench/build.sh
source "$root/bench/build.sh"
bench_build test-status wall_median

tmp=$(mktemp -d)
agent_pid=""
cleanup() {
  if [ -n "$agent_pid" ]; then kill "$agent_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

cat >"$tmp/snmpd.conf" <<CONF
rocommunity public 127.0.0.0/8
sysDescr Tallyjet bench agent
CONF
MIBS= snmpd -f -Lo -C -m "" -c "$tmp/snmpd.conf" "udp:$host:161" \
  >"$tmp/snmpd.log" 2>&1 &
agent_pid=$!
for _ in $(seq 50); do
  if snmpget -m "" -v2c -c public -t 0.2 -r 0 "$host" "${oids[0]}" >/dev/null 2>&1; then
    break
  fi
  sleep 0.1
done

ours=("$tool" -q "$host")
theirs=(snmpget -m "" -v2c -c public "$host" "${oids[@]}")

# Median wall time in microseconds of RUNS runs of the command.
median_us() {
  "$build/bench/wall_median" "$runs" "$@"
}

instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg" "$@" >/dev/null 2>&1
  sed -n 's/^summary: *//p' "$tmp/cg"
}

peak_kib() {
  /usr/bin/time -f '%M' -o "$tmp/rss" "$@" >/dev/null 2>&1
  tail -n 1 "$tmp/rss"
}

# shellcheck source=bench/table_row.sh
source "$root/bench/table_row.sh"

row "one-shot read, median wall" "$(median_us "${ours[@]}")" \
    "$(median_us "${theirs[@]}")" us "<= 1/2"
row "one-shot read, instructions" "$(instructions "${ours[@]}")" \
    "$(instructions "${theirs[@]}")" "" "<= 1/5"
row "one-shot read, peak memory" "$(peak_kib "${ours[@]}")" \
    "$(peak_kib "${theirs[@]}")" KiB "<= 5120 KiB"
row "start-up (-v against true), wall" "$(median_us "$tool" -v)" \
    "$(median_us true)" us "-"
row "start-up, instructions" "$(instructions "$tool" -v)" \
    "$(instructions true)" "" "-"
