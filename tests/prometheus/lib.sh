# Helpers for scripts that run the recording agent, exporters and a real
# Prometheus server together on loopback. Sourced, not run:
#
#   source tests/prometheus/lib.sh
#   pj_init                                # work dir, trap that stops all
#   pj_start_agent 20 0.1 a.snmprec,b.snmprec
#   port=$(pj_free_port)
#   pj_start_exporter ours "$cfg" "$port"
#   pj_write_prometheus_config ...; pj_start_prometheus "$yml" "$prom_port"
#   pj_query "$prom_port" 'count(tallyjet_up == 1)'   # prints the value
#
# Every process started here is remembered by pid and stopped by the EXIT
# trap; every wait is bounded and ends with a message naming what it waited
# for. The caller sets PJ_NAME (used in messages) before pj_init.

PJ_NAME=${PJ_NAME:-prometheus-test}
# The simulated printers' first address, and the address the exporters and
# Prometheus listen on; a caller may set either before sourcing this file.
PJ_FLEET_FIRST=${PJ_FLEET_FIRST:-127.1.0.1}
PJ_HOST=${PJ_HOST:-127.0.0.1}
# How pj_start_exporter asks a started exporter for /metrics: its scheme and
# curl's further options (a CA, a client certificate).
PJ_EXPORTER_SCHEME=${PJ_EXPORTER_SCHEME:-http}
PJ_EXPORTER_CURL=()
pj_pids=()
pj_work=""

pj_say() { echo "$PJ_NAME: $*"; }
pj_die() { echo "$PJ_NAME: FAIL: $*" >&2; exit 1; }

pj_cleanup() {
  local pid
  for pid in "${pj_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pj_pids[@]}"; do
    # Bounded: a process that ignores SIGTERM for 10 s is killed.
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pj_pids=()
  if [ -n "$pj_work" ] && [ -z "${PJ_KEEP:-}" ]; then rm -rf "$pj_work"; fi
}

pj_init() {
  pj_work=$(mktemp -d)
  trap pj_cleanup EXIT
  trap 'exit 130' INT TERM
}

# A TCP port on PJ_HOST that nothing listens on now.
pj_free_port() {
  python3 -c 'import socket,sys; s=socket.socket(); s.bind((sys.argv[1],0)); print(s.getsockname()[1])' "$PJ_HOST"
}

# pj_wait SECONDS WHAT CMD...: runs CMD every 0.2 s until it succeeds.
pj_wait() {
  local seconds=$1 what=$2; shift 2
  local end=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || pj_die "waited ${seconds}s for $what"
    sleep 0.2
  done
}

pj_alive() { kill -0 "$1" 2>/dev/null; }

# PJ_FLEET_FIRST as a number.
pj_fleet_base() {
  local a b c d
  IFS=. read -r a b c d <<<"$PJ_FLEET_FIRST"
  echo $(( (a << 24) | (b << 16) | (c << 8) | d ))
}

# The address of number N.
pj_address_of() {
  echo "$(( ($1 >> 24) & 255 )).$(( ($1 >> 16) & 255 )).$(( ($1 >> 8) & 255 )).$(( $1 & 255 ))"
}

# The i-th fleet address (from 0), the agent's numbering.
pj_fleet_address() { pj_address_of $(( $(pj_fleet_base) + $1 )); }

# A share (0 to 1) in millionths, the precision the agent reads it to.
pj_share_micro() { python3 -c "print(round(float('$1') * 1000000))"; }

# Whether fleet member i is silent when MICRO millionths of the fleet are:
# the agent's rule, the first n members hold floor(n * share) silent ones.
pj_fleet_silent() {
  local i=$1 micro=$2
  [ $(( (i + 1) * micro / 1000000 )) -gt $(( i * micro / 1000000 )) ]
}

# pj_start_agent COUNT SILENT_SHARE RECORDINGS [AGENT_ARGS...]: the fleet
# from PJ_FLEET_FIRST, with the agent's further options (its v3 users, say).
# Sets agent_pid.
pj_start_agent() {
  local out=$pj_work/agent.out
  : >"$out"
  "$PJ_AGENT" --fleet "$PJ_FLEET_FIRST" --count "$1" --silent-share "$2" \
    --recordings "$3" "${@:4}" >"$out" 2>"$pj_work/agent.err" &
  agent_pid=$!
  pj_pids+=("$agent_pid")
  local end=$((SECONDS + 60))
  until grep -qx ready "$out"; do
    pj_alive "$agent_pid" || pj_die "recording agent exited: $(tail -n 3 "$pj_work/agent.err")"
    [ $SECONDS -lt $end ] || pj_die "recording agent not ready after 60s"
    sleep 0.2
  done
}

# pj_start_snmpsim_v3 IP RECORDING USER AUTH AUTHPW PRIV PRIVPW: snmpsimd
# (Debian's snmpsim) serving RECORDING on IP:161 to one SNMPv3 user, under
# the context name "public" (and to v2c "public"); returns once it answers.
pj_start_snmpsim_v3() {
  local ip=$1 recording=$2 user=$3 auth=$4 authpw=$5 priv=$6 privpw=$7
  local dir=$pj_work/snmpsim
  mkdir -p "$dir/data" "$dir/cache"
  # The agent runs as nobody: it passes through the work directory to its own.
  chmod o+x "$pj_work"
  cp "$recording" "$dir/data/public.snmprec"
  chmod 0755 "$dir" "$dir/data"
  chmod 0644 "$dir/data/public.snmprec"
  chown nobody:nogroup "$dir/cache"
  # pysnmp keeps the engine's boots under TMPDIR: the cache directory.
  TMPDIR=$dir/cache snmpsimd --v3-engine-id=80004fb80474616c6c796a6574 \
    --v3-user="$user" --v3-auth-key="$authpw" --v3-auth-proto="$auth" \
    --v3-priv-key="$privpw" --v3-priv-proto="$priv" \
    --data-dir="$dir/data" --cache-dir="$dir/cache" \
    --agent-udpv4-endpoint="$ip:161" --process-user=nobody --process-group=nogroup \
    >"$dir/snmpsimd.log" 2>&1 &
  local pid=$!
  pj_pids+=("$pid")
  local end=$((SECONDS + 30))
  until MIBS= snmpget -v2c -c public -t 0.5 -r 0 -Oqv "$ip" .1.3.6.1.2.1.1.1.0 >/dev/null 2>&1; do
    pj_alive "$pid" || pj_die "snmpsimd exited: $(tail -n 3 "$dir/snmpsimd.log")"
    [ $SECONDS -lt $end ] || pj_die "snmpsimd not answering on $ip after 30s"
    sleep 0.3
  done
}

# pj_build_programs DIR CMAKE_ARGS...: sets PJ_TALLYJET and PJ_AGENT to
# the programs TALLYJET_BIN and AGENT_BIN name when both are set; otherwise
# builds tallyjet and recording-agent at DIR (configured with CMAKE_ARGS on
# first use; JOBS, default 2, is the build's parallelism) and takes those.
pj_build_programs() {
  if [ -n "${TALLYJET_BIN:-}" ] && [ -n "${AGENT_BIN:-}" ]; then
    PJ_TALLYJET=$TALLYJET_BIN PJ_AGENT=$AGENT_BIN
    return
  fi
  local build=$1 root
  shift
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -Wno-dev "$@" >/dev/null
  fi
  cmake --build "$build" -j "${JOBS:-2}" --target tallyjet recording-agent >/dev/null ||
    pj_die "building tallyjet and recording-agent in $build"
  PJ_TALLYJET=$build/src/connector/cmd/tallyjet/tallyjet
  PJ_AGENT=$build/src/testing/recording_agent/recording-agent
}

# pj_start_exporter NAME CONFIG PORT [ARGS...]: our exporter on PJ_HOST,
# with further options ARGS (a web config). Sets exporter_pid.
pj_start_exporter() {
  "$PJ_TALLYJET" exporter --config "$2" --listen "$PJ_HOST:$3" "${@:4}" \
    >"$pj_work/$1.out" 2>"$pj_work/$1.err" &
  exporter_pid=$!
  pj_pids+=("$exporter_pid")
  pj_wait 20 "exporter $1 on port $3" curl -fsS -o /dev/null "${PJ_EXPORTER_CURL[@]}" \
    "$PJ_EXPORTER_SCHEME://$PJ_HOST:$3/metrics"
  pj_alive "$exporter_pid" || pj_die "exporter $1 exited: $(tail -n 3 "$pj_work/$1.err")"
}

# pj_start_prometheus CONFIG PORT: the Debian server, its own storage, no
# other feature enabled. Sets prometheus_pid.
pj_start_prometheus() {
  promtool check config "$1" >"$pj_work/promtool.out" 2>&1 ||
    pj_die "promtool refuses $1: $(cat "$pj_work/promtool.out")"
  local data
  data=$(mktemp -d -p "$pj_work" tsdb.XXXX)
  /usr/bin/prometheus --config.file="$1" --storage.tsdb.path="$data" \
    --web.listen-address="$PJ_HOST:$2" >"$pj_work/prometheus-$2.log" 2>&1 &
  prometheus_pid=$!
  pj_pids+=("$prometheus_pid")
  pj_wait 60 "prometheus on port $2" curl -fsS -o /dev/null "http://$PJ_HOST:$2/-/ready"
}

# pj_scrape_job NAME MODULE EXPORTER_ADDR TARGETS_YAML [SHARD MODULUS]
# One scrape job in the multi-target form: the targets are printers, the
# exporter is what is scraped. With SHARD, only targets whose address hashes
# to SHARD modulo MODULUS are kept. TARGETS_YAML is the static_configs list.
pj_scrape_job() {
  local name=$1 module=$2 exporter=$3 targets=$4 shard=${5:-} modulus=${6:-}
  cat <<JOB
  - job_name: $name
    metrics_path: /probe
    params:
      module: [$module]
    static_configs:
$targets
    relabel_configs:
JOB
  if [ -n "$shard" ]; then
    cat <<JOB
      - source_labels: [__address__]
        modulus: $modulus
        target_label: __tmp_shard
        action: hashmod
      - source_labels: [__tmp_shard]
        regex: "$shard"
        action: keep
JOB
  fi
  cat <<JOB
      - source_labels: [__address__]
        target_label: __param_target
      - source_labels: [__param_target]
        target_label: instance
      - target_label: __address__
        replacement: $exporter
JOB
}

# pj_targets_yaml COUNT [SILENT_SHARE]: the fleet as static_configs groups,
# live and silent members apart under a label fleet_silent="yes"/"no".
pj_targets_yaml() {
  local count=$1 micro i n base live=() silent=()
  micro=$(pj_share_micro "${2:-0}")
  base=$(pj_fleet_base)
  for ((i = 0; i < count; i++)); do
    n=$((base + i))
    n="\"$(( (n >> 24) & 255 )).$(( (n >> 16) & 255 )).$(( (n >> 8) & 255 )).$(( n & 255 ))\""
    if pj_fleet_silent "$i" "$micro"; then
      silent+=("$n")
    else
      live+=("$n")
    fi
  done
  local IFS=,
  echo "      - targets: [${live[*]}]"
  echo "        labels: {fleet_silent: \"no\"}"
  if [ ${#silent[@]} -gt 0 ]; then
    echo "      - targets: [${silent[*]}]"
    echo "        labels: {fleet_silent: \"yes\"}"
  fi
}

# pj_query PORT EXPR: the value of an instant query that gives one number
# (empty when the result is empty).
pj_query() {
  local body
  body=$(curl -fsS --get --data-urlencode "query=$2" \
    "http://$PJ_HOST:$1/api/v1/query") || pj_die "query $2 on port $1 failed"
  jq -r '.data.result[0].value[1] // empty' <<<"$body"
}

# pj_query_json PORT EXPR: the whole result vector as JSON.
pj_query_json() {
  local body
  body=$(curl -fsS --get --data-urlencode "query=$2" \
    "http://$PJ_HOST:$1/api/v1/query") || pj_die "query $2 on port $1 failed"
  jq -c '.data.result' <<<"$body"
}

# pj_wait_query PORT SECONDS WHAT EXPR WANT: waits until EXPR gives WANT.
pj_wait_query() {
  local port=$1 seconds=$2 what=$3 expr=$4 want=$5 got=""
  local end=$((SECONDS + seconds))
  while :; do
    got=$(pj_query "$port" "$expr" 2>/dev/null || true)
    [ "$got" = "$want" ] && return 0
    [ $SECONDS -lt $end ] || pj_die "$what: after ${seconds}s, $expr is \"$got\", want $want"
    sleep 1
  done
}

# CPU seconds (user + system) a process has used.
pj_cpu_seconds() {
  local ticks
  ticks=$(getconf CLK_TCK)
  awk -v t="$ticks" '{ sub(/^.*\) /, ""); print ($12 + $13) / t }' "/proc/$1/stat"
}

# Peak resident memory of a process in KiB.
pj_peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
