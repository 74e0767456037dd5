#!/usr/bin/env bash
# The codec's rows of the bench table (| what | ours | theirs | ratio | goal |):
# CPU time per packet (median of Google Benchmark repetitions) and
# instructions per packet (bench/callgrind.sh), ours beside net-snmp's on the
# same bytes, for decoding the five-variable response and encoding the
# five-object request.
#
# Ours has two rows each: "reused" decodes into the packet of the previous
# run and encodes into the buffer of the previous run, as the UDP client
# does, and is the row the goal is for; "fresh" builds a new packet or
# buffer each time, as DecodeMessage and EncodeMessage do.
#
#   bash bench/codec_rows.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
# shellcheck source=bench/table_row.sh
source "$root/bench/table_row.sh"

# shellcheck source=bench/build.sh
source "$root/bench/build.sh"
bench_build codec_bench

# "CASE NANOSECONDS": the median CPU time of each case.
declare -A ns
while read -r c t; do ns[$c]=$t; done < <(
  "$build/bench/codec_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv \
    2>/dev/null |
    awk -F, '$1 ~ /_median"$/ {
      c = $1; gsub(/"|BM_Codec\/|_median/, "", c); printf "%s %.0f\n", c, $4 }')

declare -A ir
while read -r c n; do ir[$c]=$n; done < <(
  bash "$root/bench/callgrind.sh" --counts)

for work in decode encode; do
  row "codec $work, reused: CPU time" "${ns[ours_$work]}" \
    "${ns[netsnmp_$work]}" ns "<= 1/4"
  row "codec $work, fresh: CPU time" "${ns[ours_${work}_fresh]}" \
    "${ns[netsnmp_$work]}" ns "-"
  row "codec $work, reused: instructions" "${ir[ours_$work]}" \
    "${ir[netsnmp_$work]}" "" "<= 1/5"
  row "codec $work, fresh: instructions" "${ir[ours_${work}_fresh]}" \
    "${ir[netsnmp_$work]}" "" "-"
done
