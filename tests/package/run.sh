#!/usr/bin/env bash
# The package test, as root on a Debian 12 machine: the man pages pass
# mandoc's strictest lint; the version of the changelog and of CMake agree
# (and a mismatch stops the build); the install rules put every file under
# a DESTDIR and the uninstall target takes them away; the Debian package
# builds and lintian finds no error in it; it declares every library its
# programs load; it installs with apt-get, its programs read a recorded
# printer served by the recording agent on 127.0.0.60, its exporter unit
# verifies and stays disabled, its config is root's alone (0600) and the
# unit's command line serves probes from a credentials directory laid out as
# systemd lays it out; and apt-get purge leaves no file of it behind.
#   bash tests/package/run.sh     (BUILD_DIR, DEB_OUT and JOBS may be set)
# The tallyjet steps run when src/connector/cmd/tallyjet/ exists, and are
# reported as skipped otherwise.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
build=${BUILD_DIR:-$root/build-pkg}
out=${DEB_OUT:-$root/build-deb}
jobs=${JOBS:-2}
addr=127.0.0.60
recording=testdata/printers/hp_laserjet-mfp-m130nw.snmprec
expected_status=tests/package/test-status-m130nw.expected
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -qq -o DPkg::Lock::Timeout=600)

failures=0
pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "SKIPPED: $*"; }
die() { fail "$*"; echo "package-test: stopped after $failures failure(s)"; exit 1; }

[ "$(id -u)" -eq 0 ] || die "run as root: it installs a package and binds UDP port 161"

work=$(mktemp -d)
agent_pid=""
exporter_pid=""
installed_by_us=0
cleanup() {
  if [ -n "$exporter_pid" ]; then kill -TERM "$exporter_pid" 2>/dev/null; wait "$exporter_pid" 2>/dev/null; fi
  if [ -n "$agent_pid" ]; then kill -TERM "$agent_pid" 2>/dev/null; wait "$agent_pid" 2>/dev/null; fi
  if [ "$installed_by_us" -eq 1 ] && dpkg-query -W tallyjet >/dev/null 2>&1; then
    apt-get purge "${apt_opts[@]}" tallyjet >/dev/null 2>&1
  fi
  rm -rf "$work"
}
trap cleanup EXIT

have_tallyjet=0
if [ -d src/connector/cmd/tallyjet ]; then have_tallyjet=1; fi
skip_tallyjet() { skip "$* (src/connector/cmd/tallyjet/ does not exist, so there is no tallyjet program)"; }

# --- The build tree: the recording agent, and the generated man pages. A
# tree configured before (`make test` names the g++ suite's) is used as it
# is; a new one is the Release build without tests.
case "$build" in /*) ;; *) build=$root/$build ;; esac
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
    -DTALLYJET_BUILD_TESTS=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; die "cmake configure of $build"; }
fi
cmake --build "$build" -j "$jobs" --target recording-agent >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log"; die "building recording-agent"; }
agent_bin=$build/src/testing/recording_agent/recording-agent

# --- One version number.
version=$(dpkg-parsechangelog -SVersion)
cmake_version=$(sed -n 's/^#define TALLYJET_VERSION "\(.*\)"$/\1/p' "$build/include/version.h")
if [ "$version" = "$cmake_version" ]; then
  pass "debian/changelog and CMakeLists.txt both say $version"
else
  fail "debian/changelog says '$version', version.h says '$cmake_version'"
fi
if cmake -S . -B "$work/mismatch" -G Ninja -Wno-dev -DTALLYJET_BUILD_TESTS=OFF \
    -DTALLYJET_EXPECTED_VERSION=0.0.0-other >"$work/mismatch.log" 2>&1; then
  fail "configuring with a changelog version other than the project's succeeded"
elif grep -q "debian/changelog says version 0.0.0-other" "$work/mismatch.log"; then
  pass "a changelog version other than the project's stops the build"
else
  cat "$work/mismatch.log"; fail "the version mismatch failed without saying why"
fi

# --- Man pages: mandoc at its strictest level (style), cross references
# resolved among the generated pages (which mandoc looks up in an index of
# their folder).
mkdir -p "$work/man/man1"
cp "$build"/man/man1/*.1 "$work/man/man1/"
makewhatis "$work/man"
pages=("$work"/man/man1/*.1)
if mandoc -Tlint -W style -M "$work/man" "${pages[@]}" >"$work/mandoc.txt" 2>&1 &&
   [ ! -s "$work/mandoc.txt" ]; then
  pass "mandoc -Tlint -W style: nothing to say about ${pages[*]##*/}"
else
  cat "$work/mandoc.txt"; fail "mandoc -Tlint found problems in the man pages"
fi
for page in "${pages[@]}"; do
  grep -q -F "$version" "$page" || fail "${page##*/} does not carry the version $version"
done

# --- make install's rules under a DESTDIR, with the default prefix, and
# the uninstall target that removes them again by the install manifest.
cmake --build "$build" -j "$jobs" --target programs >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log"; die "building the programs"; }
stage=$work/destdir
DESTDIR=$stage cmake --install "$build" >"$work/install-rules.log" 2>&1 ||
  { cat "$work/install-rules.log"; die "cmake --install with DESTDIR"; }
local_files=(/usr/local/bin/test-status /usr/local/share/man/man1/test-status.1)
local_tallyjet=(/usr/local/bin/tallyjet /usr/local/share/man/man1/tallyjet.1
  /usr/local/share/bash-completion/completions/tallyjet
  /usr/local/etc/tallyjet/tallyjet-exporter.yml
  /usr/local/lib/systemd/system/tallyjet-exporter.service)
if [ "$have_tallyjet" -eq 1 ]; then local_files+=("${local_tallyjet[@]}"); fi
missing=0
for f in "${local_files[@]}"; do
  [ -f "$stage$f" ] || { fail "cmake --install did not put $f under DESTDIR"; missing=1; }
done
[ "$missing" -eq 0 ] && pass "cmake --install puts ${#local_files[@]} files under DESTDIR/usr/local"
# Every program is position-independent, whoever installs it.
is_pie() { [ "$(readelf -h "$1" | awk '$1 == "Type:" { print $2 }')" = DYN ]; }
for bin in "$stage"/usr/local/bin/*; do
  is_pie "$bin" && pass "make install's ${bin##*/} is position-independent (DYN)" ||
    fail "make install's ${bin##*/} is not position-independent"
done
if [ "$have_tallyjet" -eq 1 ]; then
  local_unit=$stage/usr/local/lib/systemd/system/tallyjet-exporter.service
  grep -qx 'ExecStart=/usr/local/bin/tallyjet exporter --config %d/tallyjet-exporter.yml' "$local_unit" &&
    grep -qx 'LoadCredential=tallyjet-exporter.yml:/usr/local/etc/tallyjet/tallyjet-exporter.yml' "$local_unit" &&
    pass "the unit installed under /usr/local starts /usr/local/bin/tallyjet with /usr/local/etc's config as a credential" ||
    fail "the unit installed under /usr/local names other paths"
  mode=$(stat -c %a "$stage/usr/local/etc/tallyjet/tallyjet-exporter.yml")
  [ "$mode" = 600 ] && pass "cmake --install makes the exporter's config 0600" ||
    fail "cmake --install makes the exporter's config $mode, not 0600"
else
  skip_tallyjet "tallyjet's files under DESTDIR/usr/local"
fi
DESTDIR=$stage cmake --build "$build" --target uninstall >"$work/uninstall.log" 2>&1 ||
  { cat "$work/uninstall.log"; die "the uninstall target"; }
left_files=$(find "$stage" ! -type d)
left_dirs=$(find "$stage" -type d -name tallyjet)
if [ -z "$left_files$left_dirs" ]; then
  pass "the uninstall target removes every installed file (and the tallyjet config folder)"
else
  fail "left after uninstall: $left_files $left_dirs"
fi

# --- The package, and lintian.
DEB_OUT=$out JOBS=$jobs bash packaging/build-deb.sh || die "building the package"
deb=$out/tallyjet_${version}_$(dpkg --print-architecture).deb
pass "dpkg-buildpackage built ${deb##*/}; lintian found no error"

# What it holds.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
want=(/usr/bin/test-status /usr/share/man/man1/test-status.1.gz)
tallyjet_files=(/usr/bin/tallyjet /usr/share/man/man1/tallyjet.1.gz
  /usr/share/bash-completion/completions/tallyjet
  /etc/tallyjet/tallyjet-exporter.yml
  /lib/systemd/system/tallyjet-exporter.service)
if [ "$have_tallyjet" -eq 1 ]; then want+=("${tallyjet_files[@]}"); fi
for f in "${want[@]}"; do
  grep -qx -F "$f" "$work/contents" || fail "the package lacks $f"
done
if [ "$have_tallyjet" -eq 0 ]; then
  skip_tallyjet "the package's tallyjet files"
  for f in "${tallyjet_files[@]}"; do
    grep -qx -F "$f" "$work/contents" && fail "the package holds $f without a tallyjet program"
  done
fi

# Every library the programs link comes from a package the package depends on.
depends=$(dpkg-deb -f "$deb" Depends)
echo "package-test: Depends: $depends"
dpkg-deb -x "$deb" "$work/unpacked"
for bin in "$work"/unpacked/usr/bin/*; do
  is_pie "$bin" && pass "the package's ${bin##*/} is position-independent (DYN)" ||
    fail "the package's ${bin##*/} is not position-independent"
  for soname in $(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u); do
    lib=$(ldconfig -p | awk -v s="$soname" '$1 == s {print $NF; exit}')
    owner=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -z "$owner" ] && owner=$(dpkg -S "$lib" 2>/dev/null | head -n 1 | cut -d: -f1)
    # Compared as names, not patterns: libstdc++6 holds regex characters.
    if [ -n "$owner" ] && sed 's/([^)]*)//g; s/[,|]/\n/g' <<<"$depends" |
        awk '{ print $1 }' | grep -qxF -- "$owner"; then
      pass "${bin##*/} needs $soname, from $owner, which the package depends on"
    else
      fail "${bin##*/} needs $soname (from '${owner:-no package}'), not in Depends"
    fi
  done
done

# --- Install. A snapshot of the file system first, to compare after purge.
snapshot() {
  local roots=(/usr /etc /var/lib /opt /srv)
  [ -L /lib ] || roots+=(/lib)
  find "${roots[@]}" -xdev \( -path /var/lib/dpkg -o -path /var/lib/apt \) -prune \
    -o -print 2>/dev/null | sort
}
if dpkg-query -W -f='${Status}' tallyjet 2>/dev/null | grep -q 'installed'; then
  die "tallyjet is installed already; purge it first (apt-get purge tallyjet)"
fi
snapshot >"$work/before"
installed_by_us=1
apt-get install "${apt_opts[@]}" "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; die "apt-get install $deb"; }
pass "apt-get install ${deb##*/}"
dpkg -L tallyjet | sort >"$work/owned"

for f in "${want[@]}"; do [ -e "$f" ] || fail "$f is not installed"; done
zcat /usr/share/man/man1/test-status.1.gz | grep -q -F "Tallyjet $version" &&
  [ "$(man -w test-status)" = /usr/share/man/man1/test-status.1.gz ] &&
  pass "man test-status finds the installed page, of version $version" ||
  fail "the installed test-status page is not found by man or lacks the version"

if [ "$have_tallyjet" -eq 1 ]; then
  unit=/lib/systemd/system/tallyjet-exporter.service
  # OpenSSL is linked, as the loader says, not loaded at first use.
  ldd /usr/bin/tallyjet >"$work/ldd.txt"
  grep -q 'libcrypto\.so' "$work/ldd.txt" && grep -q 'libssl\.so' "$work/ldd.txt" &&
    pass "ldd /usr/bin/tallyjet lists libcrypto and libssl" ||
    { cat "$work/ldd.txt"; fail "ldd /usr/bin/tallyjet lacks libcrypto or libssl"; }
  tallyjet --version | grep -q -F "$version" &&
    pass "tallyjet --version says $version" || fail "tallyjet --version does not say $version"
  zcat /usr/share/man/man1/tallyjet.1.gz | grep -q -F "$version" ||
    fail "the installed tallyjet page lacks the version"
  if compgen -G '/etc/systemd/system/*.wants/tallyjet-exporter.service' >/dev/null; then
    fail "the exporter unit was enabled by the install"
  else
    pass "the exporter unit is installed disabled"
  fi
  if command -v systemd-analyze >/dev/null; then
    if systemd-analyze verify "$unit" >"$work/verify.txt" 2>&1 && [ ! -s "$work/verify.txt" ]; then
      pass "systemd-analyze verify $unit: clean"
    else
      cat "$work/verify.txt"; fail "systemd-analyze verify $unit"
    fi
  else
    skip "systemd-analyze verify (systemd is not installed)"
  fi
  dpkg-query -W -f='${Conffiles}\n' tallyjet | grep -q ' /etc/tallyjet/tallyjet-exporter.yml ' &&
    pass "/etc/tallyjet/tallyjet-exporter.yml is a conffile" ||
    fail "/etc/tallyjet/tallyjet-exporter.yml is not a conffile"
  modes=$(stat -c '%U:%G %a' /etc/tallyjet/tallyjet-exporter.yml)
  echo "package-test: after install: $(stat -c '%A %U:%G %n' /etc/tallyjet /etc/tallyjet/tallyjet-exporter.yml | tr '\n' ' ')"
  [ "$modes" = "root:root 600" ] && pass "/etc/tallyjet/tallyjet-exporter.yml is root:root 0600" ||
    fail "/etc/tallyjet/tallyjet-exporter.yml is $modes, not root:root 600"
  grep -q '^DynamicUser=yes$' "$unit" && grep -q '^ProtectSystem=strict$' "$unit" &&
    pass "the unit keeps its dynamic user and its sandbox" ||
    fail "the unit lost DynamicUser=yes or ProtectSystem=strict"
  config_line=$(sed -n 's/^LoadCredential=tallyjet-exporter.yml:\(.*\)$/\1/p' "$unit")
  tallyjet exporter --config "$config_line" --check-config >"$work/check-config.txt" 2>&1 &&
    pass "the unit's config $config_line passes --check-config" ||
    { cat "$work/check-config.txt"; fail "the unit's config $config_line fails --check-config"; }
  # bash completion: a command, an option's fixed values, a command's option.
  complete_words() {
    bash -c 'source /usr/share/bash-completion/completions/tallyjet
             COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tallyjet
             echo "${COMPREPLY[*]}"' _ "$@"
  }
  while IFS='|' read -r words want_reply; do
    read -r -a argv <<<"$words"
    [[ $words == *' ' ]] && argv+=("")
    got=$(complete_words "${argv[@]}")
    [ "$got" = "$want_reply" ] && pass "completion of '$words': $got" ||
      fail "completion of '$words': got '$got', want '$want_reply'"
  done <<'CASES'
tallyjet def|definitions
tallyjet read --snmp-version |auto v2c v1 v3
tallyjet check --unr|--unreachable
tallyjet exporter --check|--check-config
tallyjet exporter --web.c|--web.config.file
tallyjet exporter --web|--web.config.file --web.enable-lifecycle
CASES
else
  skip_tallyjet "tallyjet --version, the exporter unit (systemd-analyze verify, disabled), its conffile, bash completion"
fi

# --- The installed programs against a recorded printer.
"$agent_bin" "$addr=$recording" >"$work/agent.out" 2>&1 &
agent_pid=$!
for _ in $(seq 100); do
  grep -q '^ready' "$work/agent.out" && break
  kill -0 "$agent_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^ready' "$work/agent.out" || { cat "$work/agent.out"; die "the recording agent did not start on $addr"; }

timeout 60 /usr/bin/test-status -q "$addr" >"$work/status.out" 2>"$work/status.err"
rc=$?
sed 's/^Time: .*/Time: <time>/' "$work/status.out" >"$work/status.masked"
if [ "$rc" -eq 0 ] && diff -u "$expected_status" "$work/status.masked"; then
  pass "installed test-status -q $addr prints the expected record"
else
  cat "$work/status.err"; fail "installed test-status -q $addr (exit $rc)"
fi

if [ "$have_tallyjet" -eq 1 ]; then
  timeout 60 /usr/bin/tallyjet read --json "$addr" >"$work/read.json" 2>"$work/read.err"
  rc=$?
  if { [ "$rc" -eq 0 ] || [ "$rc" -eq 3 ]; } && jq -e 'type == "object"' "$work/read.json" >/dev/null &&
     grep -q 'M130nw' "$work/read.json"; then
    pass "installed tallyjet read --json $addr: a JSON readout of the M130nw (exit $rc)"
  else
    cat "$work/read.json" "$work/read.err"; fail "installed tallyjet read --json $addr (exit $rc)"
  fi
else
  skip_tallyjet "tallyjet read --json $addr"
fi

# --- The unit's command line as systemd runs it: the config a credential,
# copied into a directory of the service's own (files 0400) that
# $CREDENTIALS_DIRECTORY and the unit's %d name. The config is the installed
# one with its community read from a file beside it, and one auth more whose
# community (a distinctive secret) no output may show.
if [ "$have_tallyjet" -eq 1 ]; then
  creds=$work/credentials
  listen=127.0.12.20:9163
  secret=pkg-Zq7-office-community
  mkdir -m 0700 "$creds"
  sed -e 's/^    community: public$/    community_file: public.community/' \
      -e '/^auths:$/a\  office: {community_file: office.community, version: v2c}' \
      /etc/tallyjet/tallyjet-exporter.yml >"$creds/tallyjet-exporter.yml"
  printf 'public\n' >"$creds/public.community"
  printf '%s\n' "$secret" >"$creds/office.community"
  chmod 0400 "$creds"/*
  chmod 0500 "$creds"
  grep -q 'community_file: public.community' "$creds/tallyjet-exporter.yml" ||
    fail "the installed config has no 'community: public' line to read from a file"
  exec_line=$(sed -n 's/^ExecStart=//p' "$unit")
  read -r -a service_argv <<<"${exec_line//%d/$creds}"
  echo "package-test: the service's command line: ${service_argv[*]}"
  CREDENTIALS_DIRECTORY=$creds "${service_argv[@]}" --check-config >"$work/creds-check.txt" 2>&1 &&
    grep -qx 'config OK' "$work/creds-check.txt" && [ "$(wc -l <"$work/creds-check.txt")" -eq 1 ] &&
    pass "--check-config of the credentials directory: config OK, and nothing else (its files are 0400)" ||
    { cat "$work/creds-check.txt"; fail "--check-config of the credentials directory"; }
  # A copy others can read is warned of, without the secret.
  cp -p "$creds"/* "$work/"
  chmod 0644 "$work/office.community"
  tallyjet exporter --config "$work/tallyjet-exporter.yml" --check-config >"$work/exposed-check.txt" 2>&1
  grep -q "$work/office.community holds a secret and other users can read it (mode 0644)" "$work/exposed-check.txt" &&
    pass "a secret file others can read is warned of at --check-config" ||
    { cat "$work/exposed-check.txt"; fail "no warning of a secret file others can read"; }
  CREDENTIALS_DIRECTORY=$creds "${service_argv[@]}" --listen "$listen" >"$work/exporter.log" 2>&1 &
  exporter_pid=$!
  for _ in $(seq 100); do
    curl -sf "http://$listen/metrics" >/dev/null && break
    sleep 0.1
  done
  curl -sf "http://$listen/probe?target=$addr&module=supplies" >"$work/probe.txt"
  grep -qx 'tallyjet_up 1' "$work/probe.txt" && grep -q '^tallyjet_supply_level{' "$work/probe.txt" &&
    pass "the service's command line, its config and community from the credentials directory, probes $addr" ||
    { cat "$work/probe.txt" "$work/exporter.log"; fail "the service's command line did not probe $addr"; }
  kill -HUP "$exporter_pid"
  sleep 0.5
  curl -sf "http://$listen/metrics" >"$work/metrics.txt"
  curl -sf "http://$listen/" >"$work/landing.html"
  grep -qx 'tallyjet_config_last_reload_successful 1' "$work/metrics.txt" &&
    grep -q 'Config reloaded' "$work/exporter.log" &&
    pass "SIGHUP reads the credentials directory's config again" ||
    { cat "$work/exporter.log"; fail "SIGHUP did not reload the config"; }
  kill -TERM "$exporter_pid"; wait "$exporter_pid" 2>/dev/null; exporter_pid=""
  if grep -l -F "$secret" "$work"/creds-check.txt "$work"/exposed-check.txt "$work"/exporter.log \
       "$work"/probe.txt "$work"/metrics.txt "$work"/landing.html; then
    fail "the office community shows in the files above"
  else
    pass "the office community shows in no output: --check-config, the log, /probe, /metrics, /"
  fi
else
  skip_tallyjet "the exporter's command line with a credentials directory"
fi

kill -TERM "$agent_pid"; wait "$agent_pid" 2>/dev/null; agent_pid=""

# --- Purge: nothing of the package is left.
apt-get purge "${apt_opts[@]}" tallyjet >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log"; die "apt-get purge tallyjet"; }
installed_by_us=0
dpkg-query -W -f='${Status}' tallyjet 2>/dev/null | grep -q 'installed' &&
  fail "dpkg still lists tallyjet after purge"
while read -r f; do
  [ -d "$f" ] && continue
  { [ -e "$f" ] || [ -L "$f" ]; } && fail "$f is left after purge"
done <"$work/owned"
[ -e /etc/tallyjet ] && fail "/etc/tallyjet is left after purge"
snapshot >"$work/after"
left=0
while read -r f; do
  # Another program installing at the same time owns what it adds.
  if dpkg -S "$f" >/dev/null 2>&1; then continue; fi
  echo "  new after install and purge: $f"; left=$((left + 1))
done < <(comm -13 "$work/before" "$work/after")
if [ "$left" -eq 0 ]; then
  pass "apt-get purge tallyjet left no file behind"
else
  fail "$left path(s) left behind after purge"
fi

if [ "$failures" -eq 0 ]; then
  echo "package-test: all passed"
else
  echo "package-test: $failures failure(s)"
  exit 1
fi
