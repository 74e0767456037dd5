#!/usr/bin/env bash
# `tallyjet check` run by a real monitoring engine: nagios4 with a config of
# its own in a temporary directory, one host and one service per simulated
# printer, the printers served by the recording agent on 127.0.0.140 and up.
# The engine's verdict (state, output and performance data, from its
# performance data file and from status.dat) must equal what `tallyjet check`
# prints for the same printer when run by hand.
#   bash tests/monitoring/run.sh        as root (port 161; nagios drops to
#                                       its own user)
# BUILD_DIR (default build) must hold the built tallyjet and recording-agent;
# WAIT_SECONDS (default 60) bounds the wait for the engine's results.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
case "$build" in /*) ;; *) build=$root/$build ;; esac
wait_seconds=${WAIT_SECONDS:-60}
tallyjet=$build/src/connector/cmd/tallyjet/tallyjet
agent_bin=$build/src/testing/recording_agent/recording-agent
nagios=/usr/sbin/nagios4
engine_user=nagios

# The printers: service name, address, recording, and the state the check
# must come to (worked out in tests/e2e/check_e2e_test.cc from the same
# recordings).
services=(sharp samsung xerox fujifilm)
declare -A address=([sharp]=127.0.0.140 [samsung]=127.0.0.141 [xerox]=127.0.0.142
  [fujifilm]=127.0.0.143)
declare -A recording=(
  [sharp]=testdata/printers/sharp_mx-m266nv.snmprec
  [samsung]=testdata/printers/samsung_m4080fx.snmprec
  [xerox]=testdata/printers/xerox_altalink-c8045.snmprec
  [fujifilm]=testdata/printers/fujifilm_apeos-c7580.snmprec
)
# The fujifilm recording holds neither status object: the state cannot be
# told, so UNKNOWN.
declare -A expected_state=([sharp]=OK [samsung]=WARNING [xerox]=CRITICAL [fujifilm]=UNKNOWN)
# The options the engine passes; the hand runs use the same.
check_options=(--counters --timeout 2s --retries 1)

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; echo "monitoring-test: stopped"; exit 1; }

[ "$(id -u)" -eq 0 ] || die "run as root: the recording agent binds UDP port 161"
[ -x "$nagios" ] || die "$nagios missing: install nagios4-core (scripts/install-deps.sh)"
[ -x "$tallyjet" ] || die "$tallyjet missing: build the tallyjet target in $build"
[ -x "$agent_bin" ] || die "$agent_bin missing: build the recording-agent target in $build"
id "$engine_user" >/dev/null 2>&1 || die "no user $engine_user (nagios4-common creates it)"

# The engine runs as its own user: it must reach the tallyjet program.
if ! su -s /bin/sh "$engine_user" -c "test -x '$tallyjet'"; then
  die "user $engine_user cannot run $tallyjet (directory permissions)"
fi

# The distribution's own nagios4 service has nothing to do with this test;
# say so when it runs or starts at boot (install-deps.sh disables it when it
# installs the package).
if [ -d /run/systemd/system ]; then
  systemctl is-active --quiet nagios4 2>/dev/null &&
    echo "note: the distribution's nagios4 service is running (not used here)"
  systemctl is-enabled --quiet nagios4 2>/dev/null &&
    echo "note: the distribution's nagios4 service is enabled at boot (not used here)"
elif ls /etc/rc[2-5].d/S*nagios4 >/dev/null 2>&1; then
  echo "note: the distribution's nagios4 init script is enabled at boot (not used here)"
fi

work=$(mktemp -d /tmp/tallyjet-monitoring.XXXXXX)
agent_pid=""
nagios_pid=""
cleanup() {
  if [ -n "$nagios_pid" ]; then
    kill -TERM "$nagios_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$nagios_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$nagios_pid" 2>/dev/null
  fi
  if [ -n "$agent_pid" ]; then
    kill -TERM "$agent_pid" 2>/dev/null
    wait "$agent_pid" 2>/dev/null
  fi
  if [ "$failures" -ne 0 ] || [ -n "${KEEP_WORK:-}" ]; then
    echo "monitoring-test: the engine's files are kept in $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- The printers.
agent_args=()
for s in "${services[@]}"; do agent_args+=("${address[$s]}=$root/${recording[$s]}"); done
"$agent_bin" "${agent_args[@]}" >"$work/agent.log" 2>&1 &
agent_pid=$!
for _ in $(seq 100); do
  grep -qx ready "$work/agent.log" && break
  kill -0 "$agent_pid" 2>/dev/null || break
  sleep 0.1
done
grep -qx ready "$work/agent.log" || { cat "$work/agent.log"; die "the recording agent did not start"; }

# --- The engine's config: everything it writes stays in $work.
mkdir -p "$work/checkresults" "$work/rw"
cat >"$work/nagios.cfg" <<EOF
log_file=$work/nagios.log
cfg_file=$work/objects.cfg
object_cache_file=$work/objects.cache
precached_object_file=$work/objects.precache
status_file=$work/status.dat
status_update_interval=1
nagios_user=$engine_user
nagios_group=$engine_user
check_external_commands=1
command_file=$work/rw/nagios.cmd
lock_file=$work/nagios.lock
temp_file=$work/nagios.tmp
temp_path=$work
check_result_path=$work/checkresults
check_result_reaper_frequency=1
max_check_result_reaper_time=5
interval_length=1
retain_state_information=0
use_syslog=0
log_rotation_method=n
log_archive_path=$work
enable_notifications=0
enable_event_handlers=0
enable_flap_detection=0
execute_service_checks=1
execute_host_checks=1
service_inter_check_delay_method=n
host_inter_check_delay_method=n
max_service_check_spread=1
max_host_check_spread=1
service_check_timeout=30
process_performance_data=1
service_perfdata_file=$work/service-perfdata
service_perfdata_file_template=\$SERVICEDESC\$\t\$SERVICESTATE\$\t\$SERVICEOUTPUT\$\t\$SERVICEPERFDATA\$
service_perfdata_file_mode=a
service_perfdata_file_processing_interval=0
check_for_updates=0
bare_update_check=1
EOF

{
  cat <<EOF
define timeperiod {
  timeperiod_name always
  alias           always
  sunday          00:00-24:00
  monday          00:00-24:00
  tuesday         00:00-24:00
  wednesday       00:00-24:00
  thursday        00:00-24:00
  friday          00:00-24:00
  saturday        00:00-24:00
}
define contact {
  contact_name                  nobody
  host_notifications_enabled    0
  service_notifications_enabled 0
  host_notification_period      always
  service_notification_period   always
  host_notification_options     n
  service_notification_options  n
  host_notification_commands    always-up
  service_notification_commands always-up
}
define command {
  command_name always-up
  command_line /bin/true
}
define command {
  command_name tallyjet-check
  command_line $tallyjet check ${check_options[*]} \$HOSTADDRESS\$
}
EOF
  for s in "${services[@]}"; do
    # One host per printer, so that \$HOSTADDRESS\$ is the printer's address;
    # the host check is a plain "up".
    cat <<EOF
define host {
  host_name             printer-$s
  address               ${address[$s]}
  check_command         always-up
  max_check_attempts    1
  check_interval        600
  check_period          always
  contacts              nobody
  notification_period   always
  notifications_enabled 0
}
define service {
  host_name             printer-$s
  service_description   $s
  check_command         tallyjet-check
  max_check_attempts    1
  check_interval        600
  retry_interval        600
  check_period          always
  contacts              nobody
  notification_period   always
  notifications_enabled 0
  process_perf_data     1
}
EOF
  done
} >"$work/objects.cfg"

chown -R "$engine_user:$engine_user" "$work"
chmod 755 "$work"

"$nagios" -v "$work/nagios.cfg" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log"; die "nagios4 -v rejects the generated config"; }
pass "nagios4 accepts the generated config"

# --- The engine, in the foreground of a background job (its pid is ours).
"$nagios" "$work/nagios.cfg" >"$work/nagios.out" 2>&1 &
nagios_pid=$!
for _ in $(seq 100); do
  [ -p "$work/rw/nagios.cmd" ] && break
  kill -0 "$nagios_pid" 2>/dev/null || break
  sleep 0.1
done
[ -p "$work/rw/nagios.cmd" ] ||
  { cat "$work/nagios.out" "$work/nagios.log" 2>/dev/null; die "nagios4 did not open its command file"; }

# Checks now rather than at their scheduled time.
now=$(date +%s)
for s in "${services[@]}"; do
  printf '[%s] SCHEDULE_FORCED_SVC_CHECK;printer-%s;%s;%s\n' "$now" "$s" "$s" "$now" \
    >"$work/rw/nagios.cmd"
done

# The value of `key` in the status.dat block of service `s`.
status_value() {
  awk -v svc="$1" -v key="$2" '
    /^servicestatus \{/ { in_block = 1; desc = ""; value = ""; next }
    in_block && /^\t}/ { if (desc == svc) { print value; exit } in_block = 0; next }
    in_block {
      line = $0; sub(/^\t/, "", line)
      eq = index(line, "=")
      k = substr(line, 1, eq - 1); v = substr(line, eq + 1)
      if (k == "service_description") desc = v
      if (k == key) value = v
    }' "$work/status.dat" 2>/dev/null
}

# Every service checked, in status.dat and in the performance data file.
done_waiting=0
for _ in $(seq $((wait_seconds * 2))); do
  kill -0 "$nagios_pid" 2>/dev/null || die "nagios4 exited: $(cat "$work/nagios.out")"
  all=1
  for s in "${services[@]}"; do
    [ "$(status_value "$s" has_been_checked)" = 1 ] || all=0
    grep -q "^$s	" "$work/service-perfdata" 2>/dev/null || all=0
  done
  if [ "$all" -eq 1 ]; then done_waiting=1; break; fi
  sleep 0.5
done
[ "$done_waiting" -eq 1 ] ||
  die "no result for every service within ${wait_seconds} s (see $work/nagios.log)"
pass "nagios4 ran every check within ${wait_seconds} s"

# --- The engine's results against the same checks run by hand.
state_names=(OK WARNING CRITICAL UNKNOWN)
for s in "${services[@]}"; do
  hand_out=$("$tallyjet" check "${check_options[@]}" "${address[$s]}")
  hand_status=$?
  hand_first=${hand_out%%$'\n'*}
  hand_state=${state_names[$hand_status]:-"exit $hand_status"}
  hand_text=${hand_first%%|*}
  hand_perf=""
  [ "$hand_text" != "$hand_first" ] && hand_perf=${hand_first#*|}

  if [ "$hand_state" = "${expected_state[$s]}" ]; then
    pass "$s: tallyjet check by hand is $hand_state"
  else
    fail "$s: tallyjet check by hand is $hand_state, expected ${expected_state[$s]}: $hand_first"
  fi

  # The engine would turn a ';' of a plugin's output into ':'; the check
  # writes none, so the engine shows exactly what a person sees.
  engine_expected=$hand_text

  line=$(grep "^$s	" "$work/service-perfdata" | tail -n 1)
  IFS=$'\t' read -r _ engine_state engine_text engine_perf <<<"$line"
  [ "$engine_state" = "$hand_state" ] && pass "$s: engine state $engine_state" ||
    fail "$s: engine state \"$engine_state\", by hand \"$hand_state\""
  [ "$engine_text" = "$engine_expected" ] && pass "$s: engine output \"$engine_text\"" ||
    fail "$s: engine output \"$engine_text\", by hand \"$hand_text\""
  [ "$engine_perf" = "$hand_perf" ] && pass "$s: engine performance data ($(wc -w <<<"$engine_perf") values)" ||
    fail "$s: engine performance data \"$engine_perf\", by hand \"$hand_perf\""

  # status.dat: current_state is the plugin's exit status.
  st=$(status_value "$s" current_state)
  [ "$st" = "$hand_status" ] && pass "$s: status.dat current_state $st" ||
    fail "$s: status.dat current_state \"$st\", by hand $hand_status"
  so=$(status_value "$s" plugin_output)
  [ "$so" = "$engine_expected" ] || fail "$s: status.dat plugin_output \"$so\", by hand \"$hand_text\""
  sp=$(status_value "$s" performance_data)
  [ "$sp" = "$hand_perf" ] || fail "$s: status.dat performance_data \"$sp\", by hand \"$hand_perf\""
done

if [ "$failures" -ne 0 ]; then
  echo "monitoring-test: $failures failure(s)"
  exit 1
fi
echo "monitoring-test: passed"
