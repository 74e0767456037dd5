#!/bin/sh
# Makes, with the openssl command, the certificates the TLS tests use, valid
# for two days from now, so that nothing checked in expires:
#   make-pki.sh DIR IP
#   DIR/ca.{crt,key}            the test authority
#   DIR/server.{crt,key}        server-a, for IP (subjectAltName), from ca
#   DIR/renewed.{crt,key}       server-b, the same IP, a new key, from ca
#   DIR/client.{crt,key}        a client certificate from ca
#   DIR/other-ca.{crt,key}      another authority
#   DIR/other-client.{crt,key}  a client certificate from other-ca
# Keys are P-256 (quick to make), unencrypted, mode 0600.
set -eu
dir=$1 ip=$2
mkdir -p "$dir"
cd "$dir"
umask 077

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

# authority NAME CN
authority() {
  key "$1"
  openssl req -x509 -new -key "$1.key" -subj "/CN=$2" -days 2 -out "$1.crt" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
}

# leaf NAME CN ISSUER EXTENSIONS
leaf() {
  key "$1"
  openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr"
  printf '%s\n' "$4" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$3.crt" -CAkey "$3.key" -set_serial "0x$(openssl rand -hex 8)" \
    -days 2 -extfile "$1.ext" -out "$1.crt" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

server_ext="subjectAltName=IP:$ip
extendedKeyUsage=serverAuth"
client_ext="extendedKeyUsage=clientAuth"
authority ca tallyjet-test-ca
authority other-ca tallyjet-other-ca
leaf server server-a ca "$server_ext"
leaf renewed server-b ca "$server_ext"
leaf client prometheus ca "$client_ext"
leaf other-client intruder other-ca "$client_ext"
chmod 0644 ./*.crt
