#!/bin/sh
# Makes a throwaway development signing identity: a CA (the anchor a
# development build trusts) and a code-signing leaf whose subject OU is the
# Team ID. Never use these for a release; release builds set
# QVIO_SIGNING_ANCHORS to the publisher's anchor certificate(s).
#
#   make-dev-ca.sh OUT_DIR TEAM_ID
set -eu
out=$1
team=$2
mkdir -p "$out"
umask 077
cd "$out"
ext=$(mktemp)
trap 'rm -f "$ext" leaf.csr' EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -days 3650 \
    -keyout ca.key -out ca.pem -subj "/CN=Quorvel IO Development CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 \
    -keyout leaf.key -out leaf.csr -subj "/CN=Quorvel IO Development Signing/OU=$team" 2>/dev/null

cat >"$ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid:always
EXT
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -sha256 -days 825 \
    -extfile "$ext" -out leaf.pem 2>/dev/null
chmod 644 ca.pem leaf.pem
