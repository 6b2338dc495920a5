#!/usr/bin/env bash
# Generates the local back end's secrets into <dir> (mode 0700, every file 0600):
#   service-keys.txt   SK (plain text) and SK2 AAI AAK ASK YAK YSK MYSK (Base64), one KEY=value a line,
#                      exactly as the language data stores them
#   credentials.txt    the [Credentials] keys of service.ini, one KEY=value a line:
#                      BasicUser BasicPassword AccountPassword StatsKey ResourcePassword StoreAppId
#                      StoreMchId StorePrivateKey InstallerPublicKey (the two keys as one-line Base64
#                      DER: PKCS#1 RSA private key, SubjectPublicKeyInfo)
#   ca.pem ca.key                       test certificate authority
#   server.pem server.key               server certificate for 127.0.0.1 and localhost, signed by the CA
#   store-private.pem store-public.pem  the store's signing key pair (token exchange)
#   installer-private.pem installer-public.pem   the installer-signing key pair
#   test-credential.txt  TestCredential=<hex>: what a request to the back end's test routes must
#                        carry (header X-Test-Credential); the program never gets it
# Usage: scripts/gen-secrets.sh <dir>    Refuses to overwrite an existing service-keys.txt; a
# missing test-credential.txt is added to an existing folder.
set -euo pipefail
dir="${1:?usage: gen-secrets.sh <dir>}"
umask 077
if [ ! -e "$dir/test-credential.txt" ] && [ -d "$dir" ]; then
  tmpcred="$(mktemp "$dir/.test-credential.XXXXXX")"
  echo "TestCredential=$(openssl rand -hex 24)" > "$tmpcred"
  chmod 0600 "$tmpcred"
  mv "$tmpcred" "$dir/test-credential.txt"
fi
if [ -e "$dir/service-keys.txt" ]; then
  # The statistics key is an AES-128 key of 16 characters; folders made before that was so get
  # a new one, every other secret stays.
  creds="$dir/credentials.txt"
  if [ -f "$creds" ] && ! grep -qE '^StatsKey=.{16}$' "$creds"; then
    umask 077
    { grep -v '^StatsKey=' "$creds"; echo "StatsKey=$(openssl rand -hex 8)"; } > "$creds.new"
    mv "$creds.new" "$creds"
    echo "gen-secrets: new StatsKey in $creds" >&2
  fi
  exit 0
fi
mkdir -p "$dir"
chmod 0700 "$dir"
tmp="$(mktemp -d "$dir/.gen.XXXXXX")"
trap 'rm -rf "$tmp"' EXIT

b64() { openssl rand -base64 "$1" | tr -d '\n'; }
word() { openssl rand -hex "$1"; }

{
  echo "SK=$(word 16)"
  echo "SK2=$(b64 32)"
  echo "AAI=$(b64 12)"
  echo "AAK=$(b64 24)"
  echo "ASK=$(b64 32)"
  echo "YAK=$(b64 24)"
  echo "YSK=$(b64 32)"
  echo "MYSK=$(b64 32)"
} > "$tmp/service-keys.txt"

# Test CA and the loopback server certificate.
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 \
  -subj "/CN=QelATConvert local test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$tmp/ca.key" -out "$tmp/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=127.0.0.1" \
  -keyout "$tmp/server.key" -out "$tmp/server.csr" 2>/dev/null
cat > "$tmp/server.ext" <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca.key" -CAcreateserial \
  -days 3650 -sha256 -extfile "$tmp/server.ext" -out "$tmp/server.pem" 2>/dev/null
rm -f "$tmp/server.csr" "$tmp/server.ext" "$tmp/ca.srl"

# Key pairs: the store's request signing and the installer signing.
for name in store installer; do
  openssl genrsa -traditional -out "$tmp/$name-private.pem" 2048 2>/dev/null
  openssl rsa -in "$tmp/$name-private.pem" -pubout -out "$tmp/$name-public.pem" 2>/dev/null
done
der_b64() { openssl "$@" -outform DER 2>/dev/null | openssl base64 -A; }

{
  echo "BasicUser=qelat-$(word 4)"
  echo "BasicPassword=$(word 16)"
  echo "AccountPassword=$(word 8)"
  echo "StatsKey=$(word 8)"
  echo "ResourcePassword=$(word 12)"
  echo "StoreAppId=$(( 100000000 + $(od -An -N3 -tu4 /dev/urandom | tr -d ' ') ))"
  echo "StoreMchId=$(( 1000000000 + $(od -An -N3 -tu4 /dev/urandom | tr -d ' ') ))"
  echo "StorePrivateKey=$(der_b64 rsa -traditional -in "$tmp/store-private.pem")"
  echo "InstallerPublicKey=$(der_b64 pkey -pubin -in "$tmp/installer-public.pem")"
} > "$tmp/credentials.txt"
[ -e "$dir/test-credential.txt" ] || echo "TestCredential=$(word 24)" > "$tmp/test-credential.txt"

chmod 0600 "$tmp"/*
mv "$tmp"/* "$dir"/
echo "gen-secrets: wrote $dir"
