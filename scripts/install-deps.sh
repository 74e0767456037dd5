#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and
# the demo need. Quiet and quick when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang libclang-rt-dev llvm lld
  libre2-dev libfmt-dev libssl-dev libcrypt-dev nlohmann-json3-dev libcli11-dev libboost-dev libyaml-cpp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  snmpsim snmp snmpd libsnmp-dev
  prometheus prometheus-snmp-exporter curl python3 chromium libpng-dev
  nagios4-core
  valgrind time iproute2 procps strace
  pkgconf debhelper dpkg-dev fakeroot lintian mandoc man-db systemd jq
)

# One query for them all (one per package took seconds, at every make).
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$2 == "install" && $3 == "ok" && $4 == "installed" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  if ! grep -qx -- "$p" <<<"$installed"; then missing+=("$p"); fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

# nagios4-core is only a test peer (tests/monitoring/run.sh runs it with a
# config of its own): the distribution's service that its install may have
# started is stopped and kept from starting at boot.
if [[ " ${missing[*]} " == *" nagios4-core "* ]]; then
  if [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now nagios4 >/dev/null 2>&1 || true
  else
    $sudo invoke-rc.d nagios4 stop >/dev/null 2>&1 || true
    $sudo update-rc.d nagios4 disable >/dev/null 2>&1 || true
  fi
  echo "install-deps: the nagios4 service is stopped and disabled (a test peer only)"
fi
