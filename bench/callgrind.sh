#!/usr/bin/env bash
# Instructions per packet for each codec case, ours beside net-snmp's, counted
# by callgrind on the same bytes (see bench/codec_cases.h). Ours has two rows
# per direction: into a reused packet or buffer, as the UDP client runs it,
# and into a fresh one.
#
#   bash bench/callgrind.sh [N]            the table; N packets per case
#                                          (default 2000)
#   bash bench/callgrind.sh --counts [N]   "CASE COUNT" lines, for scripts
#
# Each case runs under callgrind twice, with 100 and with 100+N packets; the
# difference divided by N is the cost of one packet, without the start-up,
# the file reading and the checks. Builds bench/ in build-bench (Release).
set -euo pipefail

counts_only=false
if [ "${1:-}" = --counts ]; then
  counts_only=true
  shift
fi
n=${1:-2000}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench

# shellcheck source=bench/build.sh
source "$root/bench/build.sh"
bench_build codec_count

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Instructions executed by `codec_count CASE COUNT`.
instructions() {
  local out=$tmp/callgrind.$1.$2
  valgrind --tool=callgrind --callgrind-out-file="$out" \
    "$build/bench/codec_count" "$1" "$2" >/dev/null 2>"$tmp/log" || {
    cat "$tmp/log" >&2
    exit 1
  }
  sed -n 's/^summary: *//p' "$out"
}

per_packet() {
  local base more
  base=$(instructions "$1" 100)
  more=$(instructions "$1" $((100 + n)))
  echo $(((more - base) / n))
}

declare -A count
for c in ours_decode ours_decode_fresh netsnmp_decode \
         ours_encode ours_encode_fresh netsnmp_encode; do
  count[$c]=$(per_packet "$c")
  if $counts_only; then echo "$c ${count[$c]}"; fi
done
if $counts_only; then exit 0; fi

# The ratio of net-snmp's count to ours, as "1/x".
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "1/%.1f", b / a }'
}

printf '%-26s %10s %10s %8s\n' case ours net-snmp ratio
for work in decode encode; do
  theirs=${count[netsnmp_$work]}
  for way in reused fresh; do
    if [ $way = reused ]; then
      ours=${count[ours_$work]}
      label="$work, reused (client)"
    else
      ours=${count[ours_${work}_fresh]}
      label="$work, fresh"
    fi
    printf '%-26s %10s %10s %8s\n' "$label" "$ours" "$theirs" \
      "$(ratio "$ours" "$theirs")"
  done
done
echo "(instructions per packet, $n packets per case; reused: into the packet"
echo " or buffer of the previous run, as the UDP client does; fresh: a new"
echo " packet or buffer each time)"
