# Instructions our exporter runs for one probe over a kept-alive connection,
# counted by callgrind: a count that another process on the machine does
# not move, beside part 5's CPU seconds, which move by 15% between runs.
# Sourced by run.sh, after tests/prometheus/lib.sh; uses its $pj_work,
# $module and stop_pid.
#
#   probe_instructions SCHEME [CURL_ARGS...] -- [EXPORTER_ARGS...]
#
# The exporter, under callgrind, serves 50 probes of $module to one curl
# over one connection, the targets of $pj_work/targets.txt in turn; then,
# started anew, 250. The difference over 200 is one probe, without the
# start, the handshake, the first probe's allocations and the exit. Prints
# that number; exits through pj_die when a probe fails.
probe_instructions() {
  local scheme=$1; shift
  local curl_args=()
  while [ "$1" != -- ]; do curl_args+=("$1"); shift; done
  shift
  local targets count n port pid out up
  mapfile -t targets <"$pj_work/targets.txt"
  local counts=(50 250) totals=()
  for count in "${counts[@]}"; do
    port=$(pj_free_port)
    out=$pj_work/callgrind.$scheme.$count
    valgrind --tool=callgrind --callgrind-out-file="$out" \
      "$PJ_TALLYJET" exporter --config "$pj_work/exporter.yml" --listen "$PJ_HOST:$port" "$@" \
      >"$out.log" 2>&1 &
    pid=$!
    pj_pids+=("$pid")
    pj_wait 60 "the exporter under callgrind on port $port" \
      curl -fsS -o /dev/null "${curl_args[@]}" "$scheme://$PJ_HOST:$port/metrics"
    local urls=()
    for ((n = 0; n < count; n++)); do
      urls+=("$scheme://$PJ_HOST:$port/probe?module=$module&target=${targets[n % ${#targets[@]}]}")
    done
    # curl keeps one connection for all the addresses it is given.
    up=$(curl -sS "${curl_args[@]}" "${urls[@]}" | grep -c '^tallyjet_up 1$' || true)
    stop_pid "$pid"
    [ "$up" -eq "$count" ] || pj_die "under callgrind, $up of $count $scheme probes succeeded"
    totals+=("$(sed -n 's/^summary: *//p' "$out")")
  done
  echo $(((totals[1] - totals[0]) / (counts[1] - counts[0])))
}
