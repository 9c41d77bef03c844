#!/usr/bin/env bash
# The development certificate authority of the local HTTPS services (the service stand-in, test servers).
#   scripts/test-ca.sh ensure            create the CA once and add it to the system trust store
#   scripts/test-ca.sh server-cert DIR   write DIR/server.key and DIR/server.crt (127.0.0.1, localhost), signed by it
# The launcher itself trusts only the system store; this is how local services become trusted, for
# WebKitGTK and libcurl alike, without any code path in the program.
set -euo pipefail

ca_dir=${VH_TEST_CA_DIR:-$HOME/.local/share/varnholt-dev-ca}
ca_key=$ca_dir/ca.key
ca_crt=$ca_dir/ca.crt
system_store=/usr/local/share/ca-certificates

ensure_ca() {
  mkdir -p "$ca_dir"
  if [[ ! -s $ca_key || ! -s $ca_crt ]]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Varnholt development CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -keyout "$ca_key" -out "$ca_crt" 2>/dev/null
  fi
  # Named by fingerprint, so a CA made under another HOME is added beside this one, never replacing it
  # (replacing it would silently untrust every service whose certificate that CA signed).
  local fingerprint
  fingerprint=$(openssl x509 -in "$ca_crt" -noout -fingerprint -sha256 | sed 's/.*=//; s/://g' | cut -c1-16)
  local system_crt=$system_store/varnholt-dev-ca-$fingerprint.crt
  if ! cmp -s "$ca_crt" "$system_crt" 2>/dev/null; then
    local sudo=""
    [[ $(id -u) == 0 ]] || sudo=sudo
    $sudo install -m 0644 "$ca_crt" "$system_crt"
    $sudo update-ca-certificates >/dev/null 2>&1
  fi
}

server_cert() {
  local dir=$1
  mkdir -p "$dir"
  if [[ -s $dir/server.crt && -s $dir/server.key && $dir/server.crt -nt $ca_crt ]]; then return; fi
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$ca_crt" -CAkey "$ca_key" -CAcreateserial -days 825 \
    -extfile "$dir/server.ext" -out "$dir/server.crt" 2>/dev/null
  rm -f "$dir/server.csr" "$dir/server.ext"
}

case ${1:-} in
  ensure) ensure_ca; echo "$ca_dir" ;;
  server-cert) ensure_ca; server_cert "${2:?folder}"; echo "${2}" ;;
  *) echo "usage: $0 ensure | server-cert DIR" >&2; exit 2 ;;
esac
