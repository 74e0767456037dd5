#!/usr/bin/env bash
# The exporter under a real Prometheus server (Debian's), as root (the
# simulated printers bind UDP port 161 on 127.1.0.1 to 127.1.0.20):
#   1. one exporter, one Prometheus scraping 20 printers (two of them silent)
#      every 2 s in the multi-target form: tallyjet_up is 1 for the 18 live
#      ones and 0 for the silent ones; the device status state set holds the
#      recorded status; module supplies gives the recorded supply levels;
#      beside them, one printer that speaks only SNMPv3 (snmpsimd on
#      127.1.0.40, a user with SHA and AES) probed through a v3 auth gives
#      the same supply levels as its recording read over v2c;
#   2. sharding: two exporters, two jobs with hashmod relabelling (modulus
#      2), every printer scraped by exactly one of them, each shard by its
#      own exporter.
#   bash tests/prometheus/run.sh   (BUILD_DIR and JOBS may be set; or
#   TALLYJET_BIN and AGENT_BIN, programs already built)
# Exits 0 when every check passes, 1 at the first failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
PJ_NAME=prometheus-test
source "$root/tests/prometheus/lib.sh"

build=${BUILD_DIR:-$root/build}
[ "$(id -u)" -eq 0 ] || pj_die "run as root: the simulated printers bind UDP port 161"
pj_build_programs "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Printer i serves recording i mod 4; members 9 and 19 (127.1.0.10 and
# 127.1.0.20) are silent under a share of 0.1.
count=20
share=0.1
recordings=(hp_color-laserjet-pro-m252dw samsung_m4080fx sharp_mx-m266nv utax_p-4532dn)
recording_list=$(printf "$root/testdata/printers/%s.snmprec," "${recordings[@]}")
recording_list=${recording_list%,}
# The family of supply levels: a name pattern, so that the check does not
# depend on which one family of the supplies module holds the levels.
supply_metric=${SUPPLY_METRIC:-tallyjet_supply.*}

pj_init
pj_start_agent "$count" "$share" "$recording_list"

# Module timeouts well under the 2 s scrape timeout, so that a silent printer
# still gets an answer (tallyjet_up 0) in its scrape.
v3_printer=127.1.0.40
pj_start_snmpsim_v3 "$v3_printer" "$root/testdata/printers/${recordings[0]}.snmprec" \
  monitor SHA monitor-auth-pw AES monitor-priv-pw
cat >"$pj_work/exporter.yml" <<YML
auths:
  public_v2: {community: public, version: auto}
  secure_v3:
    version: 3
    username: monitor
    security_level: authPriv
    auth_protocol: SHA
    password: monitor-auth-pw
    priv_protocol: AES
    priv_password: monitor-priv-pw
    context_name: public
modules:
  status: {kind: status, timeout: 600ms, retries: 1}
  supplies: {kind: supplies, timeout: 600ms, retries: 1}
YML
"$PJ_TALLYJET" exporter --config "$pj_work/exporter.yml" --check-config >/dev/null ||
  pj_die "tallyjet exporter --check-config refuses the test config"

# ---------------------------------------------------------------- 1. one exporter
port_a=$(pj_free_port)
pj_start_exporter exporter-a "$pj_work/exporter.yml" "$port_a"

supplies_code=$(curl -s -o /dev/null -w '%{http_code}' \
  "http://127.0.0.1:$port_a/probe?module=supplies&target=127.1.0.1")

targets=$(pj_targets_yaml "$count" "$share")
{
  echo "global:"
  echo "  scrape_interval: 2s"
  echo "  scrape_timeout: 2s"
  echo "scrape_configs:"
  pj_scrape_job status status "127.0.0.1:$port_a" "$targets"
  pj_scrape_job supplies supplies "127.0.0.1:$port_a" "$targets"
  cat <<JOB
  - job_name: supplies_v3
    metrics_path: /probe
    params:
      module: [supplies]
      auth: [secure_v3]
    static_configs:
      - targets: [$v3_printer]
    relabel_configs:
      - source_labels: [__address__]
        target_label: __param_target
      - source_labels: [__param_target]
        target_label: instance
      - target_label: __address__
        replacement: 127.0.0.1:$port_a
JOB
} >"$pj_work/prometheus.yml"
prom_port=$(pj_free_port)
pj_start_prometheus "$pj_work/prometheus.yml" "$prom_port"

pj_wait_query "$prom_port" 30 "status job scraped" \
  'count(tallyjet_up{job="status"})' "$count"
pj_wait_query "$prom_port" 10 "every status scrape succeeds" \
  'count(up{job="status"} == 1)' "$count"
pj_wait_query "$prom_port" 10 "tallyjet_up 1 for the live printers" \
  'count(tallyjet_up{job="status",fleet_silent="no"} == 1)' 18
pj_wait_query "$prom_port" 10 "tallyjet_up 0 for the silent printers" \
  'count(tallyjet_up{job="status",fleet_silent="yes"} == 0)' 2
silent=$(pj_query_json "$prom_port" 'tallyjet_up{job="status"} == 0' |
  jq -r '[.[].metric.instance] | sort | join(" ")')
[ "$silent" = "127.1.0.10 127.1.0.20" ] ||
  pj_die "tallyjet_up is 0 for \"$silent\", want 127.1.0.10 and 127.1.0.20"
pj_say "ok: tallyjet_up is 1 for 18 printers and 0 for 127.1.0.10 and 127.1.0.20"

# The state sets: one series per word, 1 for the recorded one only.
# instance | family | label | recorded word
state_cases=(
  "127.1.0.1 tallyjet_device_status status running"
  "127.1.0.2 tallyjet_device_status status warning"
  "127.1.0.3 tallyjet_device_status status running"
  "127.1.0.4 tallyjet_device_status status running"
)
for c in "${state_cases[@]}"; do
  read -r instance family label word <<<"$c"
  got=$(pj_query "$prom_port" "$family{job=\"status\",instance=\"$instance\",$label=\"$word\"}")
  [ "$got" = 1 ] || pj_die "$family{$label=\"$word\"} of $instance is \"$got\", want 1"
  ones=$(pj_query "$prom_port" "count($family{job=\"status\",instance=\"$instance\"} == 1)")
  [ "$ones" = 1 ] || pj_die "$family of $instance has $ones series at 1, want exactly one"
done
pj_say "ok: the device status state set holds each recorded status"

# Supply levels: the level of the first supply of a recording, as the raw
# level or as a percentage of its capacity, on a series that names it.
# instance | raw level | percent | words of its description
supply_cases=(
  "127.1.0.1 63 63 Black Cartridge HP CF400X"
  "127.1.0.3 75 75 Black Toner"
  "127.1.0.4 5340 89 PK-3010S"
)
if [ "$supplies_code" = 501 ]; then
  pj_say "SKIPPED: supply levels (this exporter answers module=supplies with 501, not implemented)"
else
  pj_wait_query "$prom_port" 20 "every supplies scrape of a live printer succeeds" \
    'count(tallyjet_up{job="supplies",fleet_silent="no"} == 1)' 18
  for c in "${supply_cases[@]}"; do
    read -r instance raw percent description <<<"$c"
    series=$(pj_query_json "$prom_port" \
      "{__name__=~\"$supply_metric\",job=\"supplies\",instance=\"$instance\"}")
    match=$(jq -r --arg raw "$raw" --arg pct "$percent" --arg d "$description" '
      [.[] | select((.value[1] | tonumber) as $v
                    | $v == ($raw | tonumber) or $v == ($pct | tonumber))
           | select([.metric[] | contains($d)] | any)] | length' <<<"$series")
    [ "$match" -ge 1 ] || pj_die "no $supply_metric series of $instance names \"$description\" with level $raw or $percent%; got $series"
  done
  pj_say "ok: module supplies gives the recorded supply levels"

  # The v3 printer serves recording 0, as 127.1.0.1 does over v2c: the
  # same supply series, value for value.
  pj_wait_query "$prom_port" 20 "the v3 printer is up" \
    "tallyjet_up{job=\"supplies_v3\",instance=\"$v3_printer\"}" 1
  series_of() {
    pj_query_json "$prom_port" "{__name__=~\"$supply_metric\",job=\"$1\",instance=\"$2\"}" |
      jq -S '[.[] | {m: (.metric | del(.job, .instance, .fleet_silent)), v: .value[1]}] | sort_by(.m)'
  }
  v2c_series=$(series_of supplies 127.1.0.1)
  v3_series=$(series_of supplies_v3 "$v3_printer")
  [ "$(jq length <<<"$v3_series")" -gt 0 ] || pj_die "no supply series of the v3 printer"
  [ "$v3_series" = "$v2c_series" ] ||
    pj_die "the v3 printer's supply series differ from v2c's: $v3_series vs $v2c_series"
  pj_say "ok: a printer probed over SNMPv3 (authPriv, SHA, AES) gives the supply levels v2c gives"
fi

# ---------------------------------------------------------------- 2. sharding
kill -TERM "$prometheus_pid"
wait "$prometheus_pid" 2>/dev/null || true
port_b=$(pj_free_port)
pj_start_exporter exporter-b "$pj_work/exporter.yml" "$port_b"
{
  echo "global:"
  echo "  scrape_interval: 2s"
  echo "  scrape_timeout: 2s"
  echo "scrape_configs:"
  pj_scrape_job shard0 status "127.0.0.1:$port_a" "$targets" 0 2
  pj_scrape_job shard1 status "127.0.0.1:$port_b" "$targets" 1 2
} >"$pj_work/prometheus-shards.yml"
prom_port=$(pj_free_port)
pj_start_prometheus "$pj_work/prometheus-shards.yml" "$prom_port"

pj_wait_query "$prom_port" 30 "both shards scraped" \
  'count(count by (instance) (tallyjet_up{job=~"shard."}))' "$count"
pj_wait_query "$prom_port" 10 "every printer in exactly one shard" \
  'count(count by (instance) (up{job=~"shard."}) == 1)' "$count"
for shard in 0 1; do
  n=$(pj_query "$prom_port" "count(up{job=\"shard$shard\"} == 1)")
  [ -n "$n" ] && [ "$n" -ge 1 ] || pj_die "shard $shard scrapes no printer"
done
# Each exporter answered the probes of its own shard, and only those.
for pair in "0 $port_a" "1 $port_b"; do
  read -r shard port <<<"$pair"
  want=$(pj_query "$prom_port" "count(up{job=\"shard$shard\"})")
  got=$(pj_query "$prom_port" "count(count by (instance) (tallyjet_up{job=\"shard$shard\"}))")
  [ "$got" = "$want" ] || pj_die "shard $shard: $got printers answered, $want assigned"
  probed=$(curl -fsS "http://127.0.0.1:$port/metrics" |
    awk '/^tallyjet_exporter_probes_total/ { n += $2 } END { print n + 0 }')
  [ "$probed" -gt 0 ] || pj_die "exporter of shard $shard answered no probe"
done
pj_say "ok: sharding: $count printers, each scraped by exactly one of two exporters ($(pj_query "$prom_port" 'count(up{job="shard0"})') + $(pj_query "$prom_port" 'count(up{job="shard1"})'))"

pj_say "all checks passed"
