#!/usr/bin/env bash
# Whole readouts: `tallyjet read` of three recordings served by the project's
# recording agent, beside net-snmp's tools fetching the same objects and
# tables from the same agent (snmpget for the objects, snmpbulkwalk for each
# table), the way a script would:
#   - brother_hl-5370dw: the default definition, object references only;
#   - sharp_mx-m266nv: the Sharp definition, a counter table;
#   - hp_color-laserjet-pro-m252dw: the HP definition, a table, objects and
#     the supply hook (its probe of the M277 definition asked first);
#   - the same HP readout over SNMPv3, authPriv with SHA and AES, against
#     snmpget -v3 and snmpbulkwalk -v3 (each of which discovers the agent's
#     engine first).
# Rows: requests sent (counted with strace) beside the least a readout of
# that definition needs; median wall time of RUNS runs; instructions
# (callgrind). net-snmp's figures are the sums over its commands.
#
#   bash bench/readout_compare.sh [RUNS]     (default 20; root, port 161)
set -euo pipefail

runs=${1:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
tool=$build/src/connector/cmd/tallyjet/tallyjet
agent=$build/src/testing/recording_agent/recording-agent

# shellcheck source=bench/build.sh
source "$root/bench/build.sh"
bench_build tallyjet recording-agent wall_median

tmp=$(mktemp -d)
agent_pid=""
cleanup() {
  if [ -n "$agent_pid" ]; then kill "$agent_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

printers=$root/testdata/printers
# The agent also serves one SNMPv3 user (authPriv, SHA and AES), for the
# last case: the HP readout over v3.
v3_auth_pw=bench-auth-pw v3_priv_pw=bench-priv-pw
"$agent" --v3-user "bench:SHA:$v3_auth_pw:AES:$v3_priv_pw" \
  127.0.0.17="$printers/brother_hl-5370dw.snmprec" \
  127.0.0.18="$printers/sharp_mx-m266nv.snmprec" \
  127.0.0.19="$printers/hp_color-laserjet-pro-m252dw.snmprec" \
  >"$tmp/agent.log" 2>&1 &
agent_pid=$!
for _ in $(seq 50); do
  grep -q ready "$tmp/agent.log" && break
  sleep 0.1
done

status=(.1.3.6.1.2.1.1.1.0 .1.3.6.1.2.1.25.3.2.1.3.1 .1.3.6.1.2.1.25.3.2.1.5.1
        .1.3.6.1.2.1.25.3.5.1.1.1 .1.3.6.1.2.1.25.3.5.1.2.1)
supply_tables=(.1.3.6.1.2.1.43.11.1.1 .1.3.6.1.2.1.43.12.1.1.4)
hp=.1.3.6.1.4.1.11.2.3.9.4.2.1
# The objects of the HP definition's counters and firmware item, and those
# its supply hook asks for the four supplies of the recording.
hp_objects=()
for o in 1.16.1.1.1.27 1.16.3.1.1.27 1.16.1.1.1.11 1.16.3.1.1.11 \
         1.16.1.1.3.27 1.16.3.1.3.27 1.16.1.1.3.11 1.16.3.1.3.11 2.2.1.63.0 \
         1.16.1.44.2.1.0 1.16.1.44.1.1.0 1.16.1.44.2.2.0 1.16.1.44.1.2.0 \
         2.2.1.44.0 2.2.1.74.0 5.1.19.0 5.1.44.0 2.2.1.66.0 1.3.6.0; do
  hp_objects+=("$hp.$o")
done
for i in 1 2 3 4; do
  hp_objects+=("$hp.4.1.10.5.1.1.$i.0" "$hp.4.1.10.1.1.3.$i.0"
               "$hp.4.1.10.1.1.20.$i.0" "$hp.4.1.10.1.1.8.$i.0")
done

export MIBS=  # net-snmp reads no MIB files: numeric names only
snmp=(-v2c -c public)
# One case: NAME HOST LEAST OBJECTS... -- TABLES...
theirs_commands() {
  local host=$1
  shift
  local objects=() tables=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do objects+=("$1"); shift; done
  shift
  tables=("$@")
  echo "snmpget ${snmp[*]} $host ${objects[*]}"
  for t in "${tables[@]}"; do echo "snmpbulkwalk ${snmp[*]} $host $t"; done
}

requests() {
  strace -f -qq -e trace=sendto,send,sendmsg -o "$tmp/st" "$@" >/dev/null 2>&1 || true
  grep -c 'send' "$tmp/st"
}
# A readout that lists what it could not read ends with status 3: a run.
median_us() { "$build/bench/wall_median" -x 3 "$runs" "$@"; }
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg" "$@" >/dev/null 2>&1 || true
  sed -n 's/^summary: *//p' "$tmp/cg"
}

# shellcheck source=bench/table_row.sh
source "$root/bench/table_row.sh"

# The version options of both sides: v2c, or (run_case_v3) SNMPv3 as the
# agent's user, the passwords from the environment on our side.
ours_version=()
run_case() {
  local name=$1 host=$2 least=$3
  shift 3
  local ours=("$tool" read --json "${ours_version[@]}" "$host")
  local req_ours wall_theirs=0 req_theirs=0 ins_theirs=0 line
  req_ours=$(requests "${ours[@]}")
  while IFS= read -r line; do
    read -r -a cmd <<<"$line"
    req_theirs=$((req_theirs + $(requests "${cmd[@]}")))
    wall_theirs=$((wall_theirs + $(median_us "${cmd[@]}")))
    ins_theirs=$((ins_theirs + $(instructions "${cmd[@]}")))
  done < <(theirs_commands "$host" "$@")
  row "$name: requests (least $least)" "$req_ours" "$req_theirs" "" \
      "<= $((least + 1))"
  row "$name: median wall" "$(median_us "${ours[@]}")" "$wall_theirs" us \
      "<= 1/3"
  row "$name: instructions" "$(instructions "${ours[@]}")" "$ins_theirs" "" \
      "<= 1/5"
}

# Least requests: the status Get; the M277 probe (HP only); one Get of the
# definition's objects; one walk of every column, which fits one GetBulk
# answer here; one Get of the hook's objects (HP only).
run_case "read objects-only (Brother)" 127.0.0.17 3 \
  "${status[@]}" .1.3.6.1.2.1.43.10.2.1.4.1.1 -- "${supply_tables[@]}"
run_case "read table (Sharp)" 127.0.0.18 2 \
  "${status[@]}" -- "${supply_tables[@]}" .1.3.6.1.4.1.2385.1.1.19.2.1
run_case "read HP with hook (M252dw)" 127.0.0.19 5 \
  "${status[@]}" "${hp_objects[@]}" -- "${supply_tables[@]}" \
  .1.3.6.1.4.1.11.2.3.9.4.2.1.1.16

# The same HP readout over SNMPv3: net-snmp's tools discover the agent's
# engine once per command, ours once per readout.
snmp=(-v3 -u bench -l authPriv -a SHA -A "$v3_auth_pw" -x AES -X "$v3_priv_pw")
ours_version=(--snmp-version v3 -u bench -a SHA -x AES)
export TALLYJET_AUTH_PASSWORD=$v3_auth_pw TALLYJET_PRIV_PASSWORD=$v3_priv_pw
run_case "read HP over SNMPv3 authPriv (SHA, AES)" 127.0.0.19 6 \
  "${status[@]}" "${hp_objects[@]}" -- "${supply_tables[@]}" \
  .1.3.6.1.4.1.11.2.3.9.4.2.1.1.16
