#!/usr/bin/env bash
# The exporter behind TLS under a real Prometheus server (Debian's), as root
# (the simulated printers bind UDP port 161 on 127.1.11.1 to 127.1.11.4);
# everything listens on 127.1.11.100. The certificates are made here by
# tests/tls/make-pki.sh:
#   1. HTTPS with basic auth: Prometheus scrapes the four printers through
#      the exporter with scheme https, a tls_config naming the test
#      authority and basic_auth: every scrape succeeds and tallyjet_up is 1
#      for each; without the password, or with a wrong one, 401;
#   2. a client certificate required (RequireAndVerifyClientCert): a job
#      whose tls_config carries a certificate from the authority gets the
#      same values; one with a certificate from another authority fails
#      every scrape (up 0).
#   bash tests/prometheus/tls.sh   (BUILD_DIR and JOBS may be set; or
#   TALLYJET_BIN and AGENT_BIN, programs already built)
# Exits 0 when every check passes, 1 at the first failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
PJ_NAME=prometheus-tls-test
PJ_FLEET_FIRST=127.1.11.1
PJ_HOST=127.1.11.100
source "$root/tests/prometheus/lib.sh"

build=${BUILD_DIR:-$root/build}
[ "$(id -u)" -eq 0 ] || pj_die "run as root: the simulated printers bind UDP port 161"
pj_build_programs "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

count=4
recordings=(hp_color-laserjet-pro-m252dw samsung_m4080fx sharp_mx-m266nv utax_p-4532dn)
recording_list=$(printf "$root/testdata/printers/%s.snmprec," "${recordings[@]}")

pj_init
pki=$pj_work/pki
sh "$root/tests/tls/make-pki.sh" "$pki" "$PJ_HOST" || pj_die "making the test certificates"
pj_start_agent "$count" 0 "${recording_list%,}"
cat >"$pj_work/exporter.yml" <<YML
modules:
  status: {kind: status, timeout: 600ms, retries: 1}
YML

# The scrape user's password, made here, and its bcrypt hash.
password=$(openssl rand -hex 12)
hash=$(python3 -W ignore -c 'import crypt, sys
print(crypt.crypt(sys.argv[1], crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << 10)))' "$password")
printf '%s' "$password" >"$pj_work/password"

# web_config NAME [CLIENT_AUTH]: a web config serving the test server
# certificate, asking for client certificates as CLIENT_AUTH says; without
# CLIENT_AUTH, the user prometheus too.
web_config() {
  {
    echo "tls_server_config:"
    echo "  cert_file: $pki/server.crt"
    echo "  key_file: $pki/server.key"
    if [ -n "${2:-}" ]; then
      echo "  client_auth_type: $2"
      echo "  client_ca_file: $pki/ca.crt"
    else
      echo "basic_auth_users:"
      echo "  prometheus: '$hash'"
    fi
  } >"$pj_work/$1.yml"
  echo "$pj_work/$1.yml"
}

# tls_job NAME EXPORTER_PORT TLS_CONFIG_LINES [MORE_LINES]: a status job
# over HTTPS.
tls_job() {
  pj_scrape_job "$1" status "$PJ_HOST:$2" "$(pj_targets_yaml "$count")" |
    sed "s|^    metrics_path: /probe|    metrics_path: /probe\n    scheme: https\n    tls_config:\n$3${4:-}|"
}

PJ_EXPORTER_SCHEME=https
PJ_EXPORTER_CURL=(--cacert "$pki/ca.crt" -u "prometheus:$password")
port_tls=$(pj_free_port)
pj_start_exporter tls "$pj_work/exporter.yml" "$port_tls" \
  --web.config.file "$(web_config web-tls)"
tls_pid=$exporter_pid
PJ_EXPORTER_CURL=(--cacert "$pki/ca.crt" --cert "$pki/client.crt" --key "$pki/client.key")
port_mtls=$(pj_free_port)
pj_start_exporter mtls "$pj_work/exporter.yml" "$port_mtls" \
  --web.config.file "$(web_config web-mtls RequireAndVerifyClientCert)"
mtls_pid=$exporter_pid

# Plain HTTP to the TLS port gets no answer, and the exporter serves on.
if curl -fsS -o /dev/null --max-time 5 "http://$PJ_HOST:$port_tls/metrics" 2>/dev/null; then
  pj_die "plain HTTP to the TLS port was answered"
fi
# No password, a wrong one: 401.
for user in "" "-u prometheus:wrong-$password"; do
  # shellcheck disable=SC2086 # $user is zero or two words
  code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 --cacert "$pki/ca.crt" $user \
    "https://$PJ_HOST:$port_tls/metrics")
  [ "$code" = 401 ] || pj_die "HTTPS ${user:+with a wrong password }${user:-without a password}: HTTP $code, want 401"
done
pj_say "ok: plain HTTP to the TLS port gets no answer; no password or a wrong one, 401"

{
  echo "global:"
  echo "  scrape_interval: 2s"
  echo "  scrape_timeout: 2s"
  echo "scrape_configs:"
  tls_job https "$port_tls" "      ca_file: $pki/ca.crt" \
    "\n    basic_auth:\n      username: prometheus\n      password_file: $pj_work/password"
  tls_job mtls "$port_mtls" "      ca_file: $pki/ca.crt\n      cert_file: $pki/client.crt\n      key_file: $pki/client.key"
  tls_job mtls_other_ca "$port_mtls" "      ca_file: $pki/ca.crt\n      cert_file: $pki/other-client.crt\n      key_file: $pki/other-client.key"
} >"$pj_work/prometheus.yml"
prom_port=$(pj_free_port)
pj_start_prometheus "$pj_work/prometheus.yml" "$prom_port"

for job in https mtls; do
  pj_wait_query "$prom_port" 30 "job $job scraped" "count(up{job=\"$job\"} == 1)" "$count"
  pj_wait_query "$prom_port" 10 "tallyjet_up 1 through job $job" \
    "count(tallyjet_up{job=\"$job\"} == 1)" "$count"
done
pj_wait_query "$prom_port" 10 "the same device status over both" \
  'count(tallyjet_device_status{job="https"} == on(instance, status) tallyjet_device_status{job="mtls"})' \
  "$(pj_query "$prom_port" 'count(tallyjet_device_status{job="https"})')"
pj_say "ok: $count printers scraped over HTTPS with basic auth, and over HTTPS with a client certificate"

pj_wait_query "$prom_port" 10 "job mtls_other_ca refused" \
  'count(up{job="mtls_other_ca"} == 0)' "$count"
[ -z "$(pj_query "$prom_port" 'count(tallyjet_up{job="mtls_other_ca"})')" ] ||
  pj_die "a scrape with another authority's client certificate got answers"
pj_say "ok: a client certificate from another authority is refused"

pj_alive "$tls_pid" && pj_alive "$mtls_pid" || pj_die "an exporter exited"
pj_say "all checks passed"
