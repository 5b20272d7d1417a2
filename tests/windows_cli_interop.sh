#!/usr/bin/env bash
# The Windows command line and plug-in, run under Wine, judged by this
# machine's openssl tool (a Windows test program cannot start Linux tools
# under Wine and read what they say): make-certificate's four files for
# several digests, and p12-to-pem on a legacy (RC2/3DES) and a modern
# (AES/PBKDF2) container.
#   windows_cli_interop.sh EMULATOR PELLWICK_EXE
set -euo pipefail
emulator=$1
cli=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
pellwick() { "$emulator" "$cli" "$@"; }
# Wine's Z: drive is the Linux root.
win() { echo "Z:$1"; }
modulus() { openssl rsa "$@" -noout -modulus 2>/dev/null; }

for digest in sha256 sha1 sha512 md5 ripemd160; do
  out=$work/$digest
  pellwick make-certificate --digest "$digest" --bits 1024 --days 30 \
    --subject CN=pellwick.test --subject "O=Pellwick Ltd" --out "$(win "$out")" ||
    fail "make-certificate --digest $digest"
  for f in request certificate public-key private-key; do
    [[ -s $out/$f.pem ]] || fail "$digest: $f.pem missing"
    ! grep -q $'\r' "$out/$f.pem" || fail "$digest: $f.pem has CR line ends"
  done
  openssl req -in "$out/request.pem" -noout -verify 2>/dev/null || fail "$digest: request signature"
  openssl verify -check_ss_sig -CAfile "$out/certificate.pem" "$out/certificate.pem" >/dev/null ||
    fail "$digest: certificate does not verify"
  sig=$(openssl x509 -in "$out/certificate.pem" -noout -text | awk '/Signature Algorithm/ { print $3; exit }')
  [[ ${sig,,} == *"${digest,,}"* ]] || fail "$digest: certificate signed with $sig"
  openssl x509 -in "$out/certificate.pem" -noout -subject -nameopt RFC2253 | grep -qx 'subject=O=Pellwick Ltd,CN=pellwick.test' ||
    fail "$digest: subject"
  openssl rsa -in "$out/private-key.pem" -check -noout >/dev/null 2>&1 || fail "$digest: private key"
  [[ $(modulus -RSAPublicKey_in -pubin -in "$out/public-key.pem") == $(modulus -in "$out/private-key.pem") ]] ||
    fail "$digest: public key is not the private key's"
  [[ $(openssl x509 -in "$out/certificate.pem" -noout -modulus) == $(modulus -in "$out/private-key.pem") ]] ||
    fail "$digest: certificate is not for the key"
done
echo "make-certificate: five digests accepted by openssl"

# Arguments and file names reach the program as UTF-8.
out=$work/dïr
pellwick make-certificate --bits 1024 --subject "CN=Zoë Ünïcode" --out "$(win "$out")" ||
  fail "make-certificate with a UTF-8 subject and directory"
openssl x509 -in "$out/certificate.pem" -noout -subject -nameopt RFC2253,utf8,-esc_msb | grep -qx 'subject=CN=Zoë Ünïcode' ||
  fail "UTF-8 subject: $(openssl x509 -in "$out/certificate.pem" -noout -subject -nameopt RFC2253,utf8,-esc_msb)"
echo "make-certificate: UTF-8 subject and directory name kept"

keys=$work/sha256
export PELLWICK_TEST_PASSWORD='pässwörd 1'
openssl pkcs12 -export -legacy -in "$keys/certificate.pem" -inkey "$keys/private-key.pem" \
  -passout env:PELLWICK_TEST_PASSWORD -out "$work/legacy.p12"
openssl pkcs12 -export -in "$keys/certificate.pem" -inkey "$keys/private-key.pem" \
  -passout env:PELLWICK_TEST_PASSWORD -out "$work/mödern.p12"
openssl pkcs12 -in "$work/legacy.p12" -info -noout -legacy -passin env:PELLWICK_TEST_PASSWORD 2>&1 |
  grep -q 'RC2\|3DES\|TripleDES' || fail "legacy.p12 is not a legacy container"
for kind in legacy mödern; do
  out=$work/$kind
  pellwick p12-to-pem "$(win "$work/$kind.p12")" --password-env PELLWICK_TEST_PASSWORD --out "$(win "$out")" ||
    fail "p12-to-pem $kind"
  cmp -s "$out/certificate.pem" "$keys/certificate.pem" || fail "$kind: certificate differs"
  [[ $(modulus -in "$out/private-key.pem") == $(modulus -in "$keys/private-key.pem") ]] || fail "$kind: key differs"
  grep -q 'BEGIN RSA PRIVATE KEY' "$out/private-key.pem" || fail "$kind: key is not PKCS#1"
  ! grep -q ENCRYPTED "$out/private-key.pem" || fail "$kind: key is encrypted"
done
echo "p12-to-pem: legacy and modern containers opened"
