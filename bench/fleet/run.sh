#!/usr/bin/env bash
# The exporter over a simulated fleet, as root (the printers bind UDP port
# 161 on 127.1.0.0/16), in four parts; prints one table at the end.
#   1. Side by side: our exporter and Debian's prometheus-snmp-exporter,
#      each alone, probing the same 1,000 printers for the same objects,
#      driven by load_driver.py at the same rate (ROUNDS rounds of every
#      printer): CPU seconds per 1,000 probes and peak resident memory.
#      Goals: at most a fifth of the peer's CPU, half its peak memory.
#   2. 10,000 printers scraped by a real Prometheus every 30 s with module
#      supplies for FLEET_MINUTES: every scrape succeeds (up,
#      scrape_samples_scraped, tallyjet_up); the exporter uses at most 10%
#      of one core and 64 MiB.
#   3. The same with 10% of the printers silent: no scrape of a live printer
#      fails; the live printers' probe p99 stays within twice part 2's.
#   4. Part 1 over SNMPv3: the 1,000 printers served to one authPriv user
#      (SHA, AES-128), both exporters reading them as that user with the
#      objects of module supplies (the peer's in snmp_exporter_v3.yml), at
#      the same rate; the ratios ours / peer. Goal: half the peer's peak
#      memory, as in part 1.
#   5. Part 1's load on our exporter alone, over kept-alive HTTPS
#      connections (certificates made by tests/tls/make-pki.sh) with basic
#      auth, against plain HTTP without, two exporters driven in turn TLS_PAIRS times: CPU seconds
#      per 1,000 probes, the median of each; and the instructions of one
#      probe over one kept-alive connection, counted by callgrind
#      (probe_instructions.sh), which the machine's other work does not
#      move. Goal: HTTPS at most 20% more.
# The recording agent's own CPU and memory are reported on their own rows.
#
#   bash bench/fleet/run.sh
#   FLEET_MINUTES=5 FLEET_MODULE=supplies FLEET_PARTS="1 2 3 4 5" ROUNDS=3
#   RATE=200 TLS_COUNT=1000 TLS_PAIRS=3 (part 5's printers and runs; PJ_FLEET_FIRST and PJ_HOST
#   move the printers and the listeners, see tests/prometheus/lib.sh)
#   BUILD_DIR=build-fleet JOBS=2 (or TALLYJET_BIN and AGENT_BIN, programs
#   already built)
# FLEET_MODULE is the module measured (status or supplies; the peer reads
# the same objects). Exits 1 when a run cannot be made; goals missed are
# marked in the table and do not change the exit status.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
PJ_NAME=bench-fleet
source "$root/tests/prometheus/lib.sh"
source "$root/bench/fleet/probe_instructions.sh"

minutes=${FLEET_MINUTES:-5}
module=${FLEET_MODULE:-supplies}
parts=${FLEET_PARTS:-1 2 3 4 5}
rounds=${ROUNDS:-3}
rate=${RATE:-200}
build=${BUILD_DIR:-$root/build-fleet}
[ "$(id -u)" -eq 0 ] || pj_die "run as root: the simulated printers bind UDP port 161"
command -v prometheus-snmp-exporter >/dev/null ||
  pj_die "prometheus-snmp-exporter is missing (scripts/install-deps.sh installs it)"
case $module in
  status) peer_module=printer_status ;;
  supplies) peer_module=printer ;;
  *) pj_die "FLEET_MODULE must be status or supplies" ;;
esac
pj_build_programs "$build" -DCMAKE_BUILD_TYPE=Release -DTALLYJET_BUILD_TESTS=OFF
recordings=$(ls "$root"/testdata/printers/*.snmprec | paste -sd,)

pj_init
rows=()
row() { rows+=("$(printf '| %-44s | %14s | %14s | %-22s |' "$@")"); }
mib() { awk -v k="$1" 'BEGIN { printf "%.2f MiB", k / 1024 }'; }
ratio_ok() { awk -v a="$1" -v b="$2" -v r="$3" 'BEGIN { exit !(a <= b * r) }'; }
verdict() { if ratio_ok "$@"; then echo met; else echo MISSED; fi; }

# A probe's module timeout is 3 s with 2 retries; Prometheus waits 10 s, so
# a silent printer's probe always ends (tallyjet_up 0) inside its scrape.
# The places are sized for a tenth of 10,000 printers silent at once.
cat >"$pj_work/exporter.yml" <<YML
max_concurrent_probes: 1024
max_snmp_requests: 2048
modules:
  status: {kind: status, timeout: 3s, retries: 2}
  supplies: {kind: supplies, timeout: 3s, retries: 2}
YML

stop_pid() {
  kill -TERM "$1" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  wait "$1" 2>/dev/null || true
}

# drive NAME PID BASE UP LOG [DRIVER_ARGS...]: the load against one
# exporter; prints "cpu_per_1000 peak_kib p99 failed", and on standard
# error the first failed probes and the end of the exporter's LOG when any
# failed.
drive() {
  local name=$1 pid=$2 base=$3 up=$4 log=$5 cpu0 cpu1 out
  cpu0=$(pj_cpu_seconds "$pid")
  out=$(python3 "$root/bench/fleet/load_driver.py" --base "$base" \
    --targets "$pj_work/targets.txt" --rate "$rate" --concurrency 64 \
    --rounds "$rounds" --up "$up" "${@:6}")
  cpu1=$(pj_cpu_seconds "$pid")
  echo "$out" >"$pj_work/drive-$name.json"
  local probes failed p99
  probes=$(jq .probes <<<"$out"); failed=$(jq .failed <<<"$out")
  p99=$(jq '.p99_seconds // 0' <<<"$out")
  if [ "$failed" -ne 0 ]; then
    pj_say "$name: $failed of $probes probes failed: $(jq -c .first_failures <<<"$out"); its log ends:"
    tail -n 5 "$log"
  fi >&2
  awk -v a="$cpu0" -v b="$cpu1" -v n="$probes" -v k="$(pj_peak_kib "$pid")" \
    -v p="$p99" -v f="$failed" 'BEGIN { printf "%.3f %d %.4f %d\n", (b - a) * 1000 / n, k, p, f }'
}

# peer_drive MODULE_FILE NAME: the load against prometheus-snmp-exporter
# with MODULE_FILE's module $peer_module; sets peer_cpu, peer_kib, peer_p99
# and peer_failed.
peer_drive() {
  local port
  port=$(pj_free_port)
  prometheus-snmp-exporter --config.file="$1" \
    --web.listen-address="127.0.0.1:$port" --log.level=warn \
    >"$pj_work/$2.log" 2>&1 &
  local pid=$!
  pj_pids+=("$pid")
  pj_wait 20 "prometheus-snmp-exporter on port $port" \
    curl -fsS -o /dev/null "http://127.0.0.1:$port/metrics"
  read -r peer_cpu peer_kib peer_p99 peer_failed <<<"$(drive "$2" "$pid" \
    "http://127.0.0.1:$port/snmp?module=$peer_module" '^sysDescr\{' "$pj_work/$2.log")"
  stop_pid "$pid"
}

# ------------------------------------------------------------ 1. side by side
if [[ " $parts " == *" 1 "* ]]; then
  count=1000
  pj_start_agent "$count" 0 "$recordings"
  for ((i = 0; i < count; i++)); do pj_fleet_address "$i"; done >"$pj_work/targets.txt"

  port=$(pj_free_port)
  pj_start_exporter ours "$pj_work/exporter.yml" "$port"
  ours_pid=$exporter_pid
  code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/probe?module=$module&target=127.1.0.1")
  [ "$code" = 200 ] || pj_die "our exporter answers module=$module with HTTP $code"
  read -r ours_cpu ours_kib ours_p99 ours_failed <<<"$(drive ours "$ours_pid" \
    "http://127.0.0.1:$port/probe?module=$module" '^tallyjet_up 1$' "$pj_work/ours.err")"
  stop_pid "$ours_pid"

  peer_drive "$root/bench/fleet/snmp_exporter.yml" peer

  row "1,000 printers, module $module, $rate probes/s" "ours" "snmp_exporter" "goal"
  row "CPU seconds per 1,000 probes" "$ours_cpu" "$peer_cpu" \
    "<= 1/5: $(verdict "$ours_cpu" "$peer_cpu" 0.2)"
  row "peak resident memory (VmHWM)" "$(mib "$ours_kib")" "$(mib "$peer_kib")" \
    "<= 1/2: $(verdict "$ours_kib" "$peer_kib" 0.5)"
  row "probe p99 (load driver)" "${ours_p99} s" "${peer_p99} s" ""
  row "failed probes of $((count * rounds))" "$ours_failed" "$peer_failed" "0"
  row "agent: CPU seconds, peak memory" "$(pj_cpu_seconds "$agent_pid") s" "$(mib "$(pj_peak_kib "$agent_pid")")" ""
  stop_pid "$agent_pid"
fi

# ------------------------------------------------- 2. and 3. a real Prometheus
# fleet_run SHARE LABEL: 10,000 printers, SHARE of them silent, scraped for
# FLEET_MINUTES; sets live_p99 and adds the rows.
fleet_run() {
  local share=$1 label=$2 count=10000
  pj_start_agent "$count" "$share" "$recordings"
  local port prom_port
  port=$(pj_free_port)
  pj_start_exporter "fleet-$label" "$pj_work/exporter.yml" "$port"
  {
    echo "global:"
    echo "  scrape_interval: 30s"
    echo "  scrape_timeout: 10s"
    echo "scrape_configs:"
    pj_scrape_job fleet "$module" "127.0.0.1:$port" "$(pj_targets_yaml "$count" "$share")"
  } >"$pj_work/prometheus-$label.yml"
  prom_port=$(pj_free_port)
  local cpu0 agent_cpu0 t0
  cpu0=$(pj_cpu_seconds "$exporter_pid")
  agent_cpu0=$(pj_cpu_seconds "$agent_pid")
  t0=$SECONDS
  pj_start_prometheus "$pj_work/prometheus-$label.yml" "$prom_port"
  pj_say "$label: $count printers (silent share $share), scraped every 30 s for $minutes min"
  sleep $((minutes * 60))
  local wall=$((SECONDS - t0)) cpu1 agent_cpu1
  cpu1=$(pj_cpu_seconds "$exporter_pid")
  agent_cpu1=$(pj_cpu_seconds "$agent_pid")
  local w="${minutes}m" q=pj_query
  local scrapes failed_up no_samples down_live live_p99_now cpu_pct kib
  scrapes=$($q "$prom_port" "sum(count_over_time(up{job=\"fleet\"}[$w]))")
  failed_up=$($q "$prom_port" "sum(count_over_time((up{job=\"fleet\"} == 0)[$w:30s]))")
  no_samples=$($q "$prom_port" "count(min_over_time(scrape_samples_scraped{job=\"fleet\"}[$w]) == 0)")
  down_live=$($q "$prom_port" "count(min_over_time(tallyjet_up{job=\"fleet\",fleet_silent=\"no\"}[$w]) == 0)")
  live_p99_now=$(curl -fsS --get --data-urlencode \
    "query=tallyjet_probe_duration_seconds{job=\"fleet\",fleet_silent=\"no\"}[$w]" \
    "http://127.0.0.1:$prom_port/api/v1/query" |
    jq '[.data.result[].values[][1] | tonumber] | sort | if length == 0 then 0 else .[(length * 0.99 | floor)] end')
  cpu_pct=$(awk -v a="$cpu0" -v b="$cpu1" -v w="$wall" 'BEGIN { printf "%.2f", (b - a) * 100 / w }')
  kib=$(pj_peak_kib "$exporter_pid")
  row "10,000 printers, $label, ${minutes} min" "measured" "" "goal"
  row "scrapes (prometheus up samples)" "${scrapes:-0}" "" ""
  row "failed scrapes (up == 0)" "${failed_up:-0}" "" "0: $([ -z "$failed_up" ] || [ "$failed_up" = 0 ] && echo met || echo MISSED)"
  row "printers with a scrape of 0 samples" "${no_samples:-0}" "" "0: $([ -z "$no_samples" ] && echo met || echo MISSED)"
  row "live printers with tallyjet_up 0 in a scrape" "${down_live:-0}" "" "0: $([ -z "$down_live" ] && echo met || echo MISSED)"
  row "exporter CPU, % of one core" "$cpu_pct" "" "<= 10: $(verdict "$cpu_pct" 10 1)"
  row "exporter peak memory" "$(mib "$kib")" "" "<= 64 MiB: $(verdict "$kib" 65536 1)"
  row "live probe p99 (tallyjet_probe_duration)" "${live_p99_now} s" "" "${3:-}"
  row "agent: CPU % of one core, peak memory" \
    "$(awk -v a="$agent_cpu0" -v b="$agent_cpu1" -v w="$wall" 'BEGIN { printf "%.2f", (b - a) * 100 / w }')" \
    "$(mib "$(pj_peak_kib "$agent_pid")")" ""
  live_p99=$live_p99_now
  stop_pid "$prometheus_pid"
  stop_pid "$exporter_pid"
  stop_pid "$agent_pid"
}

live_p99=""
if [[ " $parts " == *" 2 "* ]]; then
  fleet_run 0 "all live"
  base_p99=$live_p99
fi
if [[ " $parts " == *" 3 "* ]]; then
  goal=""
  if [ -n "${base_p99:-}" ]; then goal="<= 2 x ${base_p99}"; fi
  fleet_run 0.1 "10% silent" "$goal"
  if [ -n "${base_p99:-}" ]; then
    rows[-2]="${rows[-2]/"$goal"/"$goal: $(verdict "$live_p99" "$base_p99" 2)"}"
  fi
fi

# ------------------------------------------------ 4. side by side over SNMPv3
if [[ " $parts " == *" 4 "* ]]; then
  count=1000
  # The peer module's user, one line as the agent's --v3-users reads it, and
  # the same user as an auth of our exporter.
  echo "tjuser:SHA:authpass123:AES:privpass123" >"$pj_work/v3-users"
  cat "$pj_work/exporter.yml" - >"$pj_work/exporter-v3.yml" <<YML
auths:
  fleet_v3:
    version: 3
    username: tjuser
    security_level: authPriv
    auth_protocol: SHA
    password: authpass123
    priv_protocol: AES
    priv_password: privpass123
    context_name: public
YML
  pj_start_agent "$count" 0 "$recordings" --v3-users "$pj_work/v3-users"
  for ((i = 0; i < count; i++)); do pj_fleet_address "$i"; done >"$pj_work/targets.txt"
  agent_cpu0=$(pj_cpu_seconds "$agent_pid")

  port=$(pj_free_port)
  pj_start_exporter ours-v3 "$pj_work/exporter-v3.yml" "$port"
  ours_pid=$exporter_pid
  base="http://127.0.0.1:$port/probe?module=supplies&auth=fleet_v3"
  code=$(curl -s -o /dev/null -w '%{http_code}' "$base&target=127.1.0.1")
  [ "$code" = 200 ] || pj_die "our exporter answers a v3 probe with HTTP $code"
  read -r ours_cpu ours_kib ours_p99 ours_failed <<<"$(drive ours-v3 "$ours_pid" \
    "$base" '^tallyjet_up 1$' "$pj_work/ours-v3.err")"
  stop_pid "$ours_pid"

  peer_module=printer
  peer_drive "$root/bench/fleet/snmp_exporter_v3.yml" peer-v3

  row "1,000 printers, v3 authPriv SHA AES, $rate/s" "ours" "snmp_exporter" "ratio"
  row "CPU seconds per 1,000 probes" "$ours_cpu" "$peer_cpu" \
    "$(awk -v a="$ours_cpu" -v b="$peer_cpu" 'BEGIN { if (b > 0) printf "%.2f", a / b }')"
  row "peak resident memory (VmHWM)" "$(mib "$ours_kib")" "$(mib "$peer_kib")" \
    "$(awk -v a="$ours_kib" -v b="$peer_kib" 'BEGIN { if (b > 0) printf "%.2f", a / b }'), <= 1/2: $(verdict "$ours_kib" "$peer_kib" 0.5)"
  row "probe p99 (load driver)" "${ours_p99} s" "${peer_p99} s" ""
  row "failed probes of $((count * rounds))" "$ours_failed" "$peer_failed" "0"
  row "agent: CPU s per 1,000 probes, peak memory" \
    "$(awk -v a="$agent_cpu0" -v b="$(pj_cpu_seconds "$agent_pid")" -v n="$((2 * count * rounds))" 'BEGIN { printf "%.3f", (b - a) * 1000 / n }')" \
    "$(mib "$(pj_peak_kib "$agent_pid")")" ""
  stop_pid "$agent_pid"
fi

# ------------------------------------------- 5. kept-alive HTTPS against HTTP
if [[ " $parts " == *" 5 "* ]]; then
  count=${TLS_COUNT:-1000}
  pj_start_agent "$count" 0 "$recordings"
  for ((i = 0; i < count; i++)); do pj_fleet_address "$i"; done >"$pj_work/targets.txt"
  sh "$root/tests/tls/make-pki.sh" "$pj_work/pki" "$PJ_HOST" || pj_die "making the certificates"
  password=$(openssl rand -hex 12)
  hash=$(python3 -W ignore -c 'import crypt, sys
print(crypt.crypt(sys.argv[1], crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 10)))' "$password")
  printf 'tls_server_config:\n  cert_file: %s\n  key_file: %s\nbasic_auth_users:\n  bench: %s\n' \
    "$pj_work/pki/server.crt" "$pj_work/pki/server.key" "'$hash'" >"$pj_work/web-tls.yml"

  port=$(pj_free_port)
  pj_start_exporter plain "$pj_work/exporter.yml" "$port"
  plain_pid=$exporter_pid plain_base="http://$PJ_HOST:$port/probe?module=$module"
  port=$(pj_free_port)
  PJ_EXPORTER_SCHEME=https PJ_EXPORTER_CURL=(--cacert "$pj_work/pki/ca.crt" -u "bench:$password")
  pj_start_exporter tls "$pj_work/exporter.yml" "$port" --web.config.file "$pj_work/web-tls.yml"
  PJ_EXPORTER_SCHEME=http PJ_EXPORTER_CURL=()
  tls_pid=$exporter_pid tls_port=$port tls_base="https://$PJ_HOST:$port/probe?module=$module"
  # Turn about, TLS_PAIRS times, so that what else the machine does weighs
  # on both alike; the median of each.
  plain_runs=() tls_runs=()
  plain_failed=0 tls_failed=0
  for ((k = 0; k < ${TLS_PAIRS:-3}; k++)); do
    read -r c kib p99 f <<<"$(drive plain "$plain_pid" "$plain_base" '^tallyjet_up 1$' \
      "$pj_work/plain.err")"
    plain_runs+=("$c") plain_kib=$kib plain_p99=$p99 plain_failed=$((plain_failed + f))
    read -r c kib p99 f <<<"$(drive tls "$tls_pid" "$tls_base" '^tallyjet_up 1$' \
      "$pj_work/tls.err" --cafile "$pj_work/pki/ca.crt" --basic-auth "bench:$password")"
    tls_runs+=("$c") tls_kib=$kib tls_p99=$p99 tls_failed=$((tls_failed + f))
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  plain_cpu=$(median "${plain_runs[@]}") tls_cpu=$(median "${tls_runs[@]}")
  plain_connections=$(jq .connections "$pj_work/drive-plain.json")
  tls_connections=$(jq .connections "$pj_work/drive-tls.json")
  # The password checked once and remembered: a bcrypt per user, not per
  # probe.
  bcrypt_runs=$(curl -fsS --cacert "$pj_work/pki/ca.crt" -u "bench:$password" \
    "https://$PJ_HOST:$tls_port/metrics" |
    awk '/^tallyjet_exporter_basic_auth_bcrypt_runs_total/ { n += $2 } END { print n + 0 }')
  stop_pid "$plain_pid"
  stop_pid "$tls_pid"
  plain_instructions=$(probe_instructions http --)
  tls_instructions=$(probe_instructions https --cacert "$pj_work/pki/ca.crt" \
    -u "bench:$password" -- --web.config.file "$pj_work/web-tls.yml")

  row "$count printers, module $module, $rate probes/s" "HTTP" "HTTPS+auth" "goal"
  row "CPU s per 1,000 probes, median of ${#tls_runs[@]}" "$plain_cpu" "$tls_cpu" \
    "<= 1.2 x HTTP: $(verdict "$tls_cpu" "$plain_cpu" 1.2)"
  row "  each run" "${plain_runs[*]}" "${tls_runs[*]}" ""
  row "instructions per probe (callgrind, 1 conn.)" "$plain_instructions" \
    "$tls_instructions" "<= 1.2 x HTTP: $(verdict "$tls_instructions" "$plain_instructions" 1.2)"
  row "peak resident memory (VmHWM)" "$(mib "$plain_kib")" "$(mib "$tls_kib")" ""
  row "probe p99 (load driver)" "${plain_p99} s" "${tls_p99} s" ""
  row "connections opened" "$plain_connections" "$tls_connections" ""
  row "bcrypt runs (basic auth)" "" "$bcrypt_runs" "1 per user"
  row "failed probes of ${#tls_runs[@]} x $((count * rounds))" "$plain_failed" "$tls_failed" "0"
  stop_pid "$agent_pid"
fi

echo
printf '%s\n' "${rows[@]}"
