#!/usr/bin/env bash
# The demo: builds the tool and reads one printer with it.
#
#   scripts/demo.sh              a simulated printer (snmpsimd serving
#                                testdata/demo/public.snmprec on 127.0.0.9)
#   HOST=printer scripts/demo.sh the printer at that host name or address
#
# The simulated printer listens on UDP port 161, which needs root. The agent
# is stopped by its process id when the script ends, however it ends.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD="${BUILD:-build-demo}"
DEMO_IP=127.0.0.9

bash scripts/install-deps.sh
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALLYJET_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target test-status -j "${JOBS:-2}"
tool="$BUILD/src/connector/cmd/test-status/test-status"

if [ -n "${HOST:-}" ]; then
  exec "$tool" "$HOST"
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "demo: the simulated printer binds UDP port 161; run as root (or with sudo)" >&2
  exit 1
fi

dir="$(mktemp -d /tmp/tallyjet-demo-XXXXXX)"
agent=""
cleanup() {
  if [ -n "$agent" ]; then
    kill "$agent" 2>/dev/null || true
    wait "$agent" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT

# snmpsimd drops to nobody once bound: it must read the data and write its
# cache.
mkdir -p "$dir/data" "$dir/cache"
cp testdata/demo/public.snmprec "$dir/data/public.snmprec"
chmod 755 "$dir" "$dir/data"
chmod 644 "$dir/data/public.snmprec"
chown nobody:nogroup "$dir/cache"

snmpsimd --data-dir="$dir/data" --cache-dir="$dir/cache" \
  --agent-udpv4-endpoint="$DEMO_IP:161" \
  --process-user=nobody --process-group=nogroup >"$dir/snmpsimd.log" 2>&1 &
agent=$!

# The agent takes a second or two to start.
for _ in $(seq 1 60); do
  if snmpget -v2c -c public -t 0.5 -r 0 "$DEMO_IP" 1.3.6.1.2.1.1.1.0 >/dev/null 2>&1; then
    break
  fi
  if ! kill -0 "$agent" 2>/dev/null; then
    echo "demo: snmpsimd did not start:" >&2
    tail -n 20 "$dir/snmpsimd.log" >&2
    exit 1
  fi
  sleep 0.5
done

"$tool" -q "$DEMO_IP"
