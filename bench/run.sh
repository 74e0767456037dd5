#!/usr/bin/env bash
# The whole bench, in one run and one table: the codec against net-snmp's
# library (time and instructions per packet), then the tool as a process
# against snmpget and true (wall time, instructions, peak memory).
#
#   bash bench/run.sh            (as root: the process rows start an agent on
#                                 port 161)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench

# shellcheck source=bench/build.sh
source "$root/bench/build.sh"
bench_build

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| what | ours | theirs | ratio | goal |"
echo "|---|---|---|---|---|"
bash "$root/bench/codec_rows.sh"
bash "$root/bench/process_compare.sh" 20
bash "$root/bench/readout_compare.sh" 20
