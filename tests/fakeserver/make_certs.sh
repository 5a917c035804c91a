#!/usr/bin/env bash
# Writes the fake accounting server's certificates into <dir>:
#   ca.pem, ca.key         a test certificate authority
#   server.pem, server.key a server certificate for IP 127.0.0.1 (and the
#                          name localhost), signed by that authority
#   untrusted-ca.pem       a second authority that signed nothing the server
#                          shows; a client that trusts only it must refuse
#                          the server
set -euo pipefail
dir=${1:?usage: make_certs.sh <dir>}
mkdir -p "$dir"
cd "$dir"
days=3650
quiet() {  # runs a command, showing its output only when it fails
  local out
  out=$("$@" 2>&1) || { printf 'make_certs.sh: failed: %s\n%s\n' "$*" "$out" >&2; exit 1; }
}

quiet openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
  -subj "/CN=ZOVA fake server test CA" -keyout ca.key -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

quiet openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=127.0.0.1" \
  -keyout server.key -out server.csr
cat > server.ext <<'EXT'
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
quiet openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
  -days "$days" -sha256 -extfile server.ext -out server.pem

quiet openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
  -subj "/CN=ZOVA untrusted test CA" -keyout untrusted-ca.key -out untrusted-ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

rm -f server.csr server.ext ca.srl untrusted-ca.key
chmod 600 ca.key server.key
