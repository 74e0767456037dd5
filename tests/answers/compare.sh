#!/usr/bin/env bash
# Byte-for-byte guard of the tallyjet program's answers: runs `tallyjet read`,
# `read --json`, `check` (several option sets) and the exporter's /probe
# (modules status, supplies, full) against every recording served by the
# recording agent, and compares what they print with the answers saved in
# ANSWERS_DIR. The ctest case `answers_compare` runs it on testdata/answers/.
#
#   bash tests/answers/compare.sh TALLYJET_BIN AGENT_BIN ANSWERS_DIR [--save]
#
# Without --save: exit 0 when every answer is the saved one; otherwise the
# list of differing files, a unified diff of the first few, exit 1.
# With --save: the answers of this build replace ANSWERS_DIR/*.txt.
#
# After a deliberate change of an answer, regenerate with
#   bash tests/answers/compare.sh build/src/connector/cmd/tallyjet/tallyjet \
#     build/src/testing/recording_agent/recording-agent testdata/answers --save
# and commit the new answers with the change: the commit message must say
# which answers differ and why (`git diff testdata/answers` shows them).
#
# What is taken out of an answer before it is saved or compared, and why:
#   - the value of `tallyjet_probe_duration_seconds` in /probe answers, the
#     time the probe took, is written as <seconds> (the sample line and its
#     labels stay): it changes run to run.
#   - the line number in the {"src":"FILE:LINE"} end of a diagnostic line on
#     standard error is written as <line> (the file name stays): it is where
#     the call was compiled from, which is not the same line for g++ and
#     clang when the call spans lines (the ASan tree is built with clang).
# Nothing else is. The answers hold no clock time and no host name (the
# tools are run with TZ=UTC and LC_ALL=C all the same). The exporter's own
# log and /metrics (counters of the whole process) are not answers to a
# probe and are not compared.
#
# Needs root (the agents bind UDP port 161). Agents on 127.0.2.1-48, the
# three exporters on 127.0.2.57-59 port 9163, all stopped by process id.
# Every wait is bounded: a tool run 60 s, a probe 30 s, a start-up 20 s.
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ] || { [ $# -eq 4 ] && [ "$4" != --save ]; }; then
  echo "usage: $0 TALLYJET_BIN AGENT_BIN ANSWERS_DIR [--save]" >&2
  exit 2
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TALLYJET=$(realpath "$1")
AGENT=$(realpath "$2")
answers_dir=$(realpath -m "$3")
save=${4:-}
PJ_NAME=answers
source "$root/tests/prometheus/lib.sh"  # pj_init, pj_wait, pj_die, cleanup
[ "$(id -u)" -eq 0 ] || pj_die "run as root: the agents bind UDP port 161"
# Paths in the answers (definitions files) are relative to the source tree.
cd "$root"
export TZ=UTC LC_ALL=C
started=$SECONDS

# The recordings: answer name, file, v2c address, v1-only address (- for
# none), further options of read and check. Every *.snmprec under
# testdata/printers/, testdata/recordings/ and testdata/demo/public.snmprec
# must be here (checked below), each at an address of its own, so that a
# new recording moves no other one's address. A v1 recording is also served
# at its address + 10, probed there with an auth of version v1.
recordings=(
  "printers-brother_hl-5370dw testdata/printers/brother_hl-5370dw.snmprec 1 21 -"
  "printers-fujifilm_apeos-c7580 testdata/printers/fujifilm_apeos-c7580.snmprec 2 22 -"
  "printers-hp_color-laserjet-pro-m252dw testdata/printers/hp_color-laserjet-pro-m252dw.snmprec 3 23 -"
  "printers-hp_laserjet-mfp-m130nw testdata/printers/hp_laserjet-mfp-m130nw.snmprec 4 - -"
  "printers-samsung_m4080fx testdata/printers/samsung_m4080fx.snmprec 5 - -"
  "printers-sharp_mx-m266nv testdata/printers/sharp_mx-m266nv.snmprec 6 24 -"
  "printers-utax_p-4532dn testdata/printers/utax_p-4532dn.snmprec 7 - -"
  "printers-xerox_altalink-c8045 testdata/printers/xerox_altalink-c8045.snmprec 8 25 -"
  "demo-public testdata/demo/public.snmprec 9 26 -"
  "recordings-hostile_text testdata/recordings/hostile_text.snmprec 10 - -"
  "recordings-notation testdata/recordings/notation.snmprec 11 - --definitions=testdata/recordings/notation.json"
  "recordings-with_bad_lines testdata/recordings/with_bad_lines.snmprec 12 - -"
  "recordings-oki_without_vendor_objects testdata/recordings/oki_without_vendor_objects.snmprec 13 - -"
)
# The simulated fleet: 8 members from 127.0.2.41, member i serving
# recording i mod 3; a share of 0.25 silences members 3 and 7.
fleet_first=41 fleet_count=8 fleet_share=0.25
fleet_names=(samsung_m4080fx sharp_mx-m266nv xerox_altalink-c8045)

listed=$(for r in "${recordings[@]}"; do set -- $r; echo "$2"; done | sort)
present=$(ls testdata/printers/*.snmprec testdata/recordings/*.snmprec \
  testdata/demo/public.snmprec | sort)
[ "$listed" = "$present" ] || pj_die "the recordings table differs from testdata:
$(diff <(echo "$listed") <(echo "$present") || true)"

pj_init
out=$pj_work/answers
mkdir -p "$out"

# start_agent NAME ARGS...: a recording agent, bounded wait for "ready".
start_agent() {
  local name=$1; shift
  : >"$pj_work/$name.out"
  "$AGENT" "$@" >"$pj_work/$name.out" 2>"$pj_work/$name.err" &
  local pid=$!
  pj_pids+=("$pid")
  local end=$((SECONDS + 20))
  until grep -qx ready "$pj_work/$name.out"; do
    pj_alive "$pid" || pj_die "agent $name exited: $(tail -n 3 "$pj_work/$name.err")"
    [ $SECONDS -lt $end ] || pj_die "agent $name not ready after 20s"
    sleep 0.1
  done
}

v2c_args=() v1_args=()
for r in "${recordings[@]}"; do
  set -- $r
  v2c_args+=("127.0.2.$3=$2")
  if [ "$4" != - ]; then v1_args+=("127.0.2.$4=$2" "127.0.2.$(($4 + 10))=$2"); fi
done
start_agent v2c "${v2c_args[@]}"
start_agent v1 --v1-only "${v1_args[@]}"
start_agent fleet --fleet "127.0.2.$fleet_first" --count "$fleet_count" \
  --silent-share "$fleet_share" \
  --recordings "$(printf 'testdata/printers/%s.snmprec,' "${fleet_names[@]}" | sed 's/,$//')"

# One exporter per module, so that each module's first probe of a printer
# finds nothing remembered. Timeouts of 2 s without retries: a v1-only
# printer costs an auto auth one 2 s wait for its v2c request, and a slow
# answer on a loaded machine is not mistaken for a lost one (a retry would
# change tallyjet_probe_snmp_requests).
cat >"$pj_work/exporter.yml" <<'YML'
auths:
  public_v2: {community: public, version: auto}
  public_v1: {community: public, version: v1}
modules:
  status: {kind: status, timeout: 2s, retries: 0}
  supplies: {kind: supplies, timeout: 2s, retries: 0}
  full: {kind: full, timeout: 2s, retries: 0}
  # For the silent printers, which cost every probe its whole timeout.
  status_quick: {kind: status, timeout: 500ms, retries: 0}
  supplies_quick: {kind: supplies, timeout: 500ms, retries: 0}
  full_quick: {kind: full, timeout: 500ms, retries: 0}
allowed_networks: [127.0.2.0/24]
YML
modules=(status supplies full)
declare -A exporter_at=([status]=127.0.2.57:9163 [supplies]=127.0.2.58:9163 [full]=127.0.2.59:9163)
for m in "${modules[@]}"; do
  "$TALLYJET" exporter --config "$pj_work/exporter.yml" --listen "${exporter_at[$m]}" \
    >"$pj_work/exporter-$m.out" 2>"$pj_work/exporter-$m.err" &
  pj_pids+=("$!")
done
for m in "${modules[@]}"; do
  pj_wait 20 "exporter $m on ${exporter_at[$m]}" \
    curl -fsS --max-time 2 -o /dev/null "http://${exporter_at[$m]}/metrics"
done

# The answer files write each stream as it came, under a heading line: a
# stream without a final newline runs into the next heading, which tells it
# from one with. As few processes per answer as can be: on a loaded machine
# they are most of the run's time.

# tool NAME ARGS...: one run of tallyjet, both streams and its exit status.
tool() {
  local name=$1; shift
  local f=$out/$name.txt status=0
  printf '# tallyjet %s\n# standard output:\n' "$*" >"$f"
  timeout -k 5 60 "$TALLYJET" "$@" >>"$f" 2>"$pj_work/$name.err" </dev/null || status=$?
  printf '# standard error:\n' >>"$f"
  [ ! -s "$pj_work/$name.err" ] ||
    sed -E 's/(\{"src":"[^"]*):[0-9]+"\}/\1:<line>"}/g' "$pj_work/$name.err" >>"$f"
  printf '# exit status %s\n' "$status" >>"$f"
}

# probe NAME MODULE TARGET AUTH COUNT [SUFFIX]: COUNT probes of one printer
# by the exporter of MODULE, with module MODULE+SUFFIX, one after another
# over one connection (the second finds what the first left remembered).
# A probe that gets no answer has HTTP status 000 and no body.
probe() {
  local name=$1 module=$2 target=$3 auth=$4 count=$5 suffix=${6:-} i
  local url="/probe?target=$target&module=$module$suffix" curl_args=() codes=()
  [ "$auth" = - ] || url+="&auth=$auth"
  for ((i = 1; i <= count; i++)); do
    curl_args+=(-o "$pj_work/$name.$i" "http://${exporter_at[$module]}$url")
  done
  mapfile -t codes < <(curl -sS --max-time 30 -w '%{http_code} %{content_type}\n' \
    "${curl_args[@]}" || true)
  for ((i = 1; i <= count; i++)); do
    printf '# GET %s (probe %d of this printer)\n# HTTP %s\n# body:\n' \
      "$url" "$i" "${codes[i - 1]:-none}"
    sed -E 's/^(tallyjet_probe_duration_seconds(\{[^}]*\})?) .*/\1 <seconds>/' \
      "$pj_work/$name.$i" 2>/dev/null || true
  done >"$out/$name.txt"
}

# Runs "$@" in the background, at most `parallel` at once.
parallel=10 running=()
spawn() {
  while [ ${#running[@]} -ge $parallel ]; do
    wait -n "${running[@]}" || true
    local still=() pid
    for pid in "${running[@]}"; do pj_alive "$pid" && still+=("$pid"); done
    running=("${still[@]}")
  done
  "$@" &
  running+=("$!")
}

# The slow ones first: probes of v1-only and silent printers wait out a
# timeout or two.
for r in "${recordings[@]}"; do
  set -- $r
  [ "$4" != - ] || continue
  name=$1 a=127.0.2.$4 b=127.0.2.$(($4 + 10)) extra=()
  [ "$5" = - ] || extra=("$5")
  for m in "${modules[@]}"; do
    spawn probe "$name.v1.probe-$m" "$m" "$a" - 2
    spawn probe "$name.v1.probe-$m-auth_v1" "$m" "$b" public_v1 2
  done
  spawn tool "$name.v1.read-json-auto" read --json --timeout 2s --retries 0 "${extra[@]}" "$a"
  spawn tool "$name.v1.read" read --snmp-version v1 "${extra[@]}" "$a"
  spawn tool "$name.v1.read-json" read --json --snmp-version v1 "${extra[@]}" "$a"
  spawn tool "$name.v1.check" check --snmp-version v1 "${extra[@]}" "$a"
  spawn tool "$name.v1.check-counters" check --snmp-version v1 --counters "${extra[@]}" "$a"
done
fleet_micro=$(pj_share_micro "$fleet_share")
for ((i = 0; i < fleet_count; i++)); do
  a=127.0.2.$((fleet_first + i))
  name=fleet-member$i-${fleet_names[i % ${#fleet_names[@]}]}
  if pj_fleet_silent "$i" "$fleet_micro"; then
    name+=-silent
    for m in "${modules[@]}"; do spawn probe "$name.probe-$m" "$m" "$a" - 1 _quick; done
    quick=(--timeout 500ms --retries 0)
    spawn tool "$name.read" read "${quick[@]}" "$a"
    spawn tool "$name.check" check "${quick[@]}" "$a"
    spawn tool "$name.check-unreachable-critical" check "${quick[@]}" --unreachable critical "$a"
  else
    for m in "${modules[@]}"; do spawn probe "$name.probe-$m" "$m" "$a" - 2; done
    spawn tool "$name.read-json" read --json "$a"
    spawn tool "$name.check-counters" check --counters "$a"
  fi
done
# The check's option sets: answer name, options.
checks=("check" "check-counters --counters" "check-verbose --verbose"
  "check-thresholds --warning 70 --critical 40 --ignore-error lowToner --ignore-error lowPaper")
for r in "${recordings[@]}"; do
  set -- $r
  name=$1 a=127.0.2.$3 extra=()
  [ "$5" = - ] || extra=("$5")
  for m in "${modules[@]}"; do spawn probe "$name.v2c.probe-$m" "$m" "$a" - 2; done
  spawn tool "$name.v2c.read" read "${extra[@]}" "$a"
  spawn tool "$name.v2c.read-json" read --json "${extra[@]}" "$a"
  for c in "${checks[@]}"; do
    set -- $c
    spawn tool "$name.v2c.$1" check "${@:2}" "${extra[@]}" "$a"
  done
done
# The program's answers that need no printer, and wrong definitions.
spawn tool program.definitions definitions
spawn tool program.definitions-json definitions --json
broken=--definitions=testdata/recordings/broken_definitions.json
spawn tool program.read-broken-definitions read "$broken" 127.0.2.1
spawn tool program.check-broken-definitions check "$broken" 127.0.2.1
spawn tool program.read-unknown-definition read --definition nosuch 127.0.2.1
spawn tool program.check-unknown-definition check --definition nosuch 127.0.2.1
[ ${#running[@]} -eq 0 ] || wait "${running[@]}" || true

count=$(ls "$out" | wc -l)
if [ "$save" = --save ]; then
  mkdir -p "$answers_dir"
  rm -f "$answers_dir"/*.txt
  cp "$out"/*.txt "$answers_dir"/
  pj_say "saved $count answers in $answers_dir ($((SECONDS - started)) s)"
  exit 0
fi

# Every answer of either side, by name: a missing or an extra file differs.
mapfile -t names < <({ ls "$out"; ls "$answers_dir" 2>/dev/null | grep '\.txt$'; } | sort -u)
differing=()
for f in "${names[@]}"; do
  cmp -s "$answers_dir/$f" "$out/$f" || differing+=("$f")
done
if [ ${#differing[@]} -eq 0 ]; then
  pj_say "$count answers as saved ($((SECONDS - started)) s)"
  exit 0
fi
{
  echo "$PJ_NAME: FAIL: ${#differing[@]} of ${#names[@]} answers differ from $answers_dir:"
  for f in "${differing[@]}"; do
    if [ ! -f "$answers_dir/$f" ]; then echo "  $f (no saved answer)"
    elif [ ! -f "$out/$f" ]; then echo "  $f (not made by this run)"
    else echo "  $f"; fi
  done
  for f in "${differing[@]:0:5}"; do
    saved=$answers_dir/$f now=$out/$f
    [ -f "$saved" ] || saved=/dev/null
    [ -f "$now" ] || now=/dev/null
    diff -u --label "saved/$f" --label "this run/$f" "$saved" "$now" || true
  done
  echo "$PJ_NAME: if the change is meant, save the answers anew (see the top of $0)"
} >&2
exit 1
