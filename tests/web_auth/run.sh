#!/usr/bin/env bash
# The exporter's --web.config.file through the built program: the config
# refused or accepted as --check-config says, then a table of curl requests
# against an exporter with a user and a header.
#
#   bash tests/web_auth/run.sh TALLYJET_BIN
#
# The exporter listens on 127.0.10.40:9163 and is stopped by its process
# id. Every wait is bounded. Exit 0 when every row holds; otherwise the
# rows that did not, exit 1.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 TALLYJET_BIN" >&2
  exit 2
fi
tallyjet=$1
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # NAME GOT WANT
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
  else
    echo "FAIL: $1: got '$2', want '$3'"
    failures=$((failures + 1))
  fi
}

# The bcrypt hash of "secret" at cost 4.
cat >"$work/web.yml" <<'YAML'
http_server_config:
  headers:
    X-Content-Type-Options: nosniff
basic_auth_users:
  prometheus: $2b$04$9Hf8293Pui0b5M1H1lbknOvagFih7WTIj/bU6PUwHlB8ZyUuuD47.
YAML
printf 'basic_auth_users: {}\nrate_limit: {burst: 1}\n' >"$work/unknown.yml"
printf 'basic_auth_users:\n  prometheus: secret\n' >"$work/plain.yml"

# name | web config | exit status | first line of standard output or error
while IFS='|' read -r name file want_status want_line; do
  status=0
  line=$("$tallyjet" exporter --web.config.file "$work/$file" --check-config 2>&1 | head -1) ||
    true
  "$tallyjet" exporter --web.config.file "$work/$file" --check-config >/dev/null 2>&1 ||
    status=$?
  check "$name: exit status" "$status" "$want_status"
  check "$name: says" "${line//$work/WORK}" "$want_line"
done <<'ROWS'
good file|web.yml|0|config OK
a key not served|unknown.yml|2|tallyjet: WORK/unknown.yml:2: rate_limit is not supported
a password, not a hash|plain.yml|2|tallyjet: WORK/plain.yml:2: basic_auth_users.prometheus must be a bcrypt hash ($2a$, $2b$ or $2y$, cost 04 to 31, 60 characters)
no such file|none.yml|2|tallyjet: WORK/none.yml: cannot open the file
ROWS

address=127.0.10.40:9163
"$tallyjet" exporter --web.config.file "$work/web.yml" --listen "$address" \
  >"$work/exporter.log" 2>&1 &
pid=$!
for _ in $(seq 200); do
  curl -s -o /dev/null "http://$address/" && break
  sleep 0.1
done

# name | curl options | path | status | a header line it must have
while IFS='|' read -r name options path want_status want_header; do
  read -r -a argv <<<"$options"
  head=$(curl -s -m 10 -D - -o /dev/null "${argv[@]}" "http://$address$path" | tr -d '\r')
  check "$name: status" "$(sed -n '1s/^HTTP\/1.1 \([0-9]*\).*/\1/p' <<<"$head")" "$want_status"
  check "$name: header" "$(grep -Fx -- "$want_header" <<<"$head" || true)" "$want_header"
done <<'ROWS'
no password||/metrics|401|WWW-Authenticate: Basic realm="tallyjet"
wrong password|-u prometheus:wrong|/metrics|401|WWW-Authenticate: Basic realm="tallyjet"
unknown user|-u mallory:secret|/|401|X-Content-Type-Options: nosniff
not basic|-H Authorization:Bearer_x|/probe?target=127.0.10.41|401|WWW-Authenticate: Basic realm="tallyjet"
right password|-u prometheus:secret|/metrics|200|X-Content-Type-Options: nosniff
right password again|-u prometheus:secret|/|200|X-Content-Type-Options: nosniff
a path that is not there|-u prometheus:secret|/nothing|404|X-Content-Type-Options: nosniff
ROWS

# Two wrong (one of them an unknown user) and one right: three bcrypts, the
# right password's second use none.
metrics=$(curl -s -m 10 -u prometheus:secret "http://$address/metrics")
check "bcrypts run" "$(grep '^tallyjet_exporter_basic_auth_bcrypt_runs_total ' <<<"$metrics")" \
  "tallyjet_exporter_basic_auth_bcrypt_runs_total 3"
if grep -q 'secret' "$work/exporter.log"; then
  check "the exporter's log holds no password" "it does" "it does not"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures rows failed; the exporter's log:"
  cat "$work/exporter.log"
  exit 1
fi
