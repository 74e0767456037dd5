#!/usr/bin/env bash
# Writes src/connector/cmd/tallyjet/function_order.txt: the functions of
# the tallyjet program that the exporter runs, which the linker (ld.lld)
# lays out first and together.
#
# A long-running exporter's resident memory is mostly the program's code,
# and the kernel maps a file's pages in 64 KiB windows around every page
# faulted in: with the code the exporter runs spread among the code it
# never runs (the other commands, error texts, table formats), nearly the
# whole program becomes resident. Laid out together, what the exporter
# runs fills few windows.
#
# The list comes from one exporter run under valgrind's callgrind, as root
# (the simulated printers bind UDP port 161 on 127.1.0.0/16): start-up,
# /metrics, the landing page, and probes of modules status, supplies and
# full over every recording, silent printers among them. Names that no
# longer exist are ignored by the linker; run this again after changes that
# move much code.
#
#   scripts/function-order.sh    (BUILD_DIR=build-order, JOBS=2, or
#   TALLYJET_BIN and AGENT_BIN, programs already built)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
PJ_NAME=function-order
source "$root/tests/prometheus/lib.sh"
[ "$(id -u)" -eq 0 ] || pj_die "run as root: the simulated printers bind UDP port 161"
command -v valgrind >/dev/null || pj_die "valgrind is missing (scripts/install-deps.sh installs it)"

pj_build_programs "${BUILD_DIR:-$root/build-order}" -DCMAKE_BUILD_TYPE=Release \
  -DTALLYJET_BUILD_TESTS=OFF
out=$root/src/connector/cmd/tallyjet/function_order.txt

pj_init
recordings=$(ls "$root"/testdata/printers/*.snmprec | paste -sd,)
count=$(ls "$root"/testdata/printers/*.snmprec | wc -l)
# Each recording served at least once, every tenth printer silent.
members=$((count + 10))
pj_start_agent "$members" 0.1 "$recordings"

cat >"$pj_work/exporter.yml" <<YML
modules:
  status: {kind: status, timeout: 1s, retries: 0}
  supplies: {kind: supplies, timeout: 1s, retries: 0}
  full: {kind: full, timeout: 1s, retries: 0}
YML
port=$(pj_free_port)
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$pj_work/profile" \
  "$PJ_TALLYJET" exporter --config "$pj_work/exporter.yml" \
  --listen "127.0.0.1:$port" >"$pj_work/exporter.out" 2>"$pj_work/exporter.err" &
exporter_pid=$!
pj_pids+=("$exporter_pid")
pj_wait 60 "the exporter under callgrind on port $port" \
  curl -fsS -o /dev/null "http://127.0.0.1:$port/metrics"

base=http://127.0.0.1:$port
for ((i = 0; i < members; i++)); do
  target=$(pj_fleet_address "$i")
  for module in status supplies full; do
    curl -sS -o /dev/null -m 30 "$base/probe?module=$module&target=$target"
  done
  curl -sS -o /dev/null -m 30 "$base/view?module=full&target=$target"
done
curl -sS -o /dev/null "$base/"
curl -sS -o /dev/null "$base/metrics"
curl -sS -o /dev/null "$base/probe?module=nosuchmodule&target=127.1.0.1"

# callgrind writes its profile when the program ends.
kill -TERM "$exporter_pid"
pj_wait 60 "the exporter to stop" bash -c "! kill -0 $exporter_pid"
[ -s "$pj_work/profile" ] || pj_die "callgrind wrote no profile"

program=$(readlink -f "$PJ_TALLYJET")
{
  echo "# The functions of the tallyjet program that the exporter runs, laid"
  echo "# out first by the linker (ld.lld --symbol-ordering-file). Written by"
  echo "# scripts/function-order.sh; see there why and how."
  callgrind_annotate --threshold=100 "$pj_work/profile" |
    grep -F "[$program]" |
    sed -E 's/^ *[0-9,]+ +\([ 0-9.]+%\) +//; s/ \[[^]]*\]$//; s/^[^:]*://' |
    grep -v -e '^0x' -e '^(below main)$' -e '^???$' |
    LC_ALL=C sort -u
} >"$out.new"
mv "$out.new" "$out"
pj_say "$(grep -vc '^#' "$out") functions written to ${out#"$root"/}"
