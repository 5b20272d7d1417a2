#!/usr/bin/env bash
# The Windows command line and plug-in, run under Wine, judged by this
# machine's openssl tool (a Windows test program cannot start Linux tools
# under Wine and read what they say): make-certificate's four files for
# several digests (MDC-2, which this machine's openssl lacks, checked by
# hand), and p12-to-pem on a legacy (RC2/3DES) and a modern
# (AES/PBKDF2) container; ECDSA authorities and certificates, a client's
# certificate, an outside request, pem-to-p12 and the chain back. The aarch64
# command line under qemu-user with the macOS bundle's arm64 slice
# (PELLWICK_BUNDLE, PELLWICK_ARCH) is judged the same way (scripts/build-macos).
#   cli_interop.sh EMULATOR PELLWICK_EXE
set -euo pipefail
emulator=$1
cli=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
pellwick() { "$emulator" "$cli" "$@"; }
# Wine's Z: drive is the Linux root; qemu-user sees this machine's files as they are.
case ${emulator##*/} in
  wine-run) win() { echo "Z:$1"; } ;;
  *) win() { echo "$1"; } ;;
esac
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

# MDC-2 (digest 6): the Windows libcrypto has it, this machine's has not, so
# openssl cannot verify the signatures. They are checked by hand: the
# algorithm is MDC-2 with RSA, and what the RSA public key recovers
# from the signature is the MDC-2 of the signed part, computed here from DES
# (which this openssl has). libcrypto signs MDC-2 as its one digest without
# a DigestInfo: the 16 bytes go in as a bare OCTET STRING, and its
# verification expects that form.
hex_to_bin() { local h=$1 out=; while [[ -n $h ]]; do out+="\\x${h:0:2}"; h=${h:2}; done; printf "$out"; }
des() {  # KEY BLOCK (hex) -> the block encrypted, hex
  hex_to_bin "$2" | openssl enc -des-ecb -K "$1" -nopad -provider legacy -provider default | od -An -v -tx1 | tr -d ' \n'
}
xor_hex() { local out= i; for ((i = 0; i < ${#1}; i += 2)); do out+=$(printf '%02x' $((0x${1:i:2} ^ 0x${2:i:2}))); done; echo "$out"; }
mdc2() {  # FILE -> its MDC-2 as libcrypto computes it (last block filled with zeros), hex
  local data h=5252525252525252 hh=2525252525252525 m a b
  data=$(od -An -v -tx1 "$1" | tr -d ' \n')
  while (( ${#data} % 16 )); do data+=00; done
  while [[ -n $data ]]; do
    m=${data:0:16} data=${data:16}
    h=$(printf '%02x' $(((0x${h:0:2} & 0x9f) | 0x40)))${h:2}
    hh=$(printf '%02x' $(((0x${hh:0:2} & 0x9f) | 0x20)))${hh:2}
    a=$(xor_hex "$m" "$(des "$h" "$m")")
    b=$(xor_hex "$m" "$(des "$hh" "$m")")
    h=${a:0:8}${b:8:8} hh=${b:0:8}${a:8:8}
  done
  echo "$h$hh"
}
printf 'Now is the time for all ' >"$work/mdc2-vector"
[[ $(mdc2 "$work/mdc2-vector") == 42e50cd224baceba760bdd2bd409281a ]] || fail "MDC-2 computed wrongly here"
check_mdc2_signature() {  # PEM PUBLIC_KEY_PEM WHAT
  local der=$work/signed.der parts
  sed '1d;$d' "$1" | base64 -d >"$der"
  # offset, header length, length and tag of each top-level part: signed
  # part, algorithm, signature
  parts=$(openssl asn1parse -inform DER -in "$der" | awk '/:d=1 / { sub(/:.*/, "", $1); sub(/hl=/, "", $2);
    l = $3 == "l=" ? $4 : substr($3, 3); print $1, $2, l }')
  read -r s_off s_hl s_len <<<"$(sed -n 1p <<<"$parts")"
  read -r g_off g_hl g_len <<<"$(sed -n 3p <<<"$parts")"
  openssl asn1parse -inform DER -in "$der" | grep -q "^ *$((s_off + s_hl + s_len)):d=1 .*SEQUENCE" || fail "$3: no algorithm"
  # X.500's mdc2WithRSA (2.5.8.3.100) for both: each is signed with a plain
  # RSA key (a provider-held one would get OIW's 1.3.14.3.2.14, which
  # libcrypto cannot check).
  openssl asn1parse -inform DER -in "$der" -offset "$((s_off + s_hl + s_len))" | sed -n 2p |
    grep -qE 'OBJECT +:mdc2WithRSA *$' || fail "$3: not signed with MDC-2 and RSA"
  tail -c +"$((s_off + 1))" "$der" | head -c "$((s_hl + s_len))" >"$work/signed-part"
  tail -c +"$((g_off + g_hl + 2))" "$der" | head -c "$((g_len - 1))" >"$work/signature"
  openssl pkeyutl -verifyrecover -pubin -inkey "$2" -in "$work/signature" -out "$work/recovered" ||
    fail "$3: the key does not open the signature"
  local recovered digest
  recovered=$(openssl asn1parse -inform DER -in "$work/recovered")
  grep -qE '^ *0:d=0 +hl=2 l= *16 prim: OCTET STRING' <<<"$recovered" && [[ $(wc -l <<<"$recovered") == 1 ]] ||
    fail "$3: the signature does not hold the 16 bytes of an MDC-2: $recovered"
  digest=$(sed -n 's/.*OCTET STRING *\[HEX DUMP\]://p' <<<"$recovered")
  [[ ${digest,,} == "$(mdc2 "$work/signed-part")" ]] || fail "$3: the signature holds ${digest,,}, not the signed part's MDC-2"
}
out=$work/mdc2
pellwick make-certificate --digest mdc2 --bits 1024 --days 30 --subject CN=mdc2.test --out "$(win "$out")" ||
  fail "make-certificate --digest mdc2"
openssl rsa -RSAPublicKey_in -in "$out/public-key.pem" -pubout -out "$work/mdc2-public.pem" 2>/dev/null
check_mdc2_signature "$out/request.pem" "$work/mdc2-public.pem" "mdc2 request"
check_mdc2_signature "$out/certificate.pem" "$work/mdc2-public.pem" "mdc2 certificate"
echo "make-certificate: MDC-2 request and certificate signed (algorithm and recovered MDC-2 checked)"

# Arguments and file names reach the program as UTF-8.
out=$work/dïr
pellwick make-certificate --bits 1024 --subject "CN=Zoë Ünïcode" --out "$(win "$out")" ||
  fail "make-certificate with a UTF-8 subject and directory"
openssl x509 -in "$out/certificate.pem" -noout -subject -nameopt RFC2253,utf8,-esc_msb | grep -qx 'subject=CN=Zoë Ünïcode' ||
  fail "UTF-8 subject: $(openssl x509 -in "$out/certificate.pem" -noout -subject -nameopt RFC2253,utf8,-esc_msb)"
echo "make-certificate: UTF-8 subject and directory name kept"

# A local authority, and a server certificate issued from it.
ca=$work/ca
pellwick make-authority --bits 1024 --subject "CN=Pellwick Wine Authority" --out "$(win "$ca")" 2>/dev/null ||
  fail "make-authority"
openssl x509 -in "$ca/authority.pem" -noout -ext basicConstraints | grep -q 'CA:TRUE, pathlen:0' ||
  fail "the authority is no CA"
out=$work/issued
pellwick make-certificate --bits 1024 --san DNS:localhost --san IP:127.0.0.1 --issuer "$(win "$ca")" \
  --out "$(win "$out")" 2>/dev/null || fail "make-certificate --issuer"
for check in "-verify_hostname localhost" "-verify_ip 127.0.0.1"; do
  # shellcheck disable=SC2086
  openssl verify -CAfile "$ca/authority.pem" -purpose sslserver -x509_strict $check "$out/certificate.pem" \
    >/dev/null || fail "the issued certificate does not verify ($check)"
done
echo "make-authority and make-certificate --issuer: the issued certificate verifies"

# trust install and uninstall put the authority into the Windows root store
# and take it out again: in a Wine prefix of the test's own, whose registry
# holds the machine's store (the shared prefix is never changed).
if [[ ${emulator##*/} == wine-run ]]; then
  prefix=$work/prefix
  trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
  # The lines alone: status exits 1 where the store lacks the authority.
  trusting() { { PELLWICK_WINEPREFIX=$prefix pellwick trust "$@" --issuer "$(win "$ca")" 2>&1 || true; } | tr -d '\r'; }
  key="Root\\\\Certificates\\\\$(openssl x509 -in "$ca/authority.pem" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')"
  stored() { grep -qF "$key" "$prefix/system.reg"; }
  line="Windows root store of the machine"
  trusting status | grep -qx "$line: not trusted" || fail "trust status before install: $(trusting status)"
  said=$(trusting install)
  grep -qx "$line: added" <<<"$said" || fail "trust install: $said"
  WINEPREFIX=$prefix wineserver -w
  stored || fail "trust install: the prefix's registry lacks $key"
  trusting install | grep -qx "$line: already trusted" || fail "a second trust install"
  trusting status | grep -qx "$line: trusted" || fail "trust status after install: $(trusting status)"
  said=$(trusting uninstall)
  grep -qx "$line: removed" <<<"$said" || fail "trust uninstall: $said"
  trusting uninstall | grep -qx "$line: not there" || fail "a second trust uninstall"
  WINEPREFIX=$prefix wineserver -w
  ! stored || fail "trust uninstall: the prefix's registry still holds $key"
  echo "trust: the authority into the Windows root store and out again"
fi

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

# The keys and containers of today: ECDSA authorities and certificates, a
# client's certificate, an outside request issued, a container written and
# opened again with its chain.
ecca=$work/ec-ca
pellwick make-authority --key p384 --subject "CN=Pellwick Wine ECDSA Authority" --out "$(win "$ecca")" 2>/dev/null ||
  fail "make-authority --key p384"
openssl pkey -in "$ecca/authority-key.pem" -noout -text | grep -q 'NIST CURVE: P-384' || fail "the authority's key is no P-384 key"
out=$work/ec-issued
pellwick make-certificate --key p256 --san DNS:localhost --issuer "$(win "$ecca")" --out "$(win "$out")" 2>/dev/null ||
  fail "make-certificate --key p256 --issuer"
openssl verify -CAfile "$ecca/authority.pem" -purpose sslserver -x509_strict -verify_hostname localhost \
  "$out/certificate.pem" >/dev/null || fail "the ECDSA certificate does not verify"
grep -q 'BEGIN PRIVATE KEY' "$out/private-key.pem" || fail "the ECDSA key is not PKCS#8"
client=$work/client
pellwick make-certificate --client --key p256 --san email:me@example.com --issuer "$(win "$ecca")" \
  --out "$(win "$client")" 2>/dev/null || fail "make-certificate --client"
openssl verify -CAfile "$ecca/authority.pem" -purpose sslclient "$client/certificate.pem" >/dev/null ||
  fail "the client's certificate does not verify as a client's"
! openssl verify -CAfile "$ecca/authority.pem" -purpose sslserver "$client/certificate.pem" >/dev/null 2>&1 ||
  fail "the client's certificate verifies as a server's"
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/csr-key.pem" \
  -out "$work/outside.csr" -subj /CN=outside.test -addext subjectAltName=DNS:outside.test 2>/dev/null
csr=$work/from-csr
pellwick make-certificate --csr "$(win "$work/outside.csr")" --issuer "$(win "$ca")" --out "$(win "$csr")" 2>/dev/null ||
  fail "make-certificate --csr"
openssl verify -CAfile "$ca/authority.pem" -purpose sslserver -verify_hostname outside.test "$csr/certificate.pem" \
  >/dev/null || fail "the request's certificate does not verify"
[[ $(openssl x509 -in "$csr/certificate.pem" -noout -pubkey) == $(openssl pkey -in "$work/csr-key.pem" -pubout) ]] ||
  fail "the request's certificate is for another key"
echo "ECDSA authority and certificates, a client's certificate and an outside request: verified"

for form in "" --legacy; do
  file=$work/written${form}.p12
  pellwick pem-to-p12 "$(win "$out/certificate.pem")" "$(win "$out/private-key.pem")" \
    --chain "$(win "$ecca/authority.pem")" --name wine $form --password-env PELLWICK_TEST_PASSWORD \
    --out "$(win "$file")" || fail "pem-to-p12 $form"
  openssl pkcs12 -in "$file" -nodes -passin env:PELLWICK_TEST_PASSWORD >"$work/opened.pem" 2>/dev/null ||
    fail "openssl does not open the container of pem-to-p12 $form"
  grep -q 'friendlyName: wine' "$work/opened.pem" || fail "pem-to-p12 $form: no friendly name"
  opened=$work/opened${form}
  pellwick p12-to-pem "$(win "$file")" --password-env PELLWICK_TEST_PASSWORD --out "$(win "$opened")" 2>/dev/null ||
    fail "p12-to-pem of pem-to-p12's container $form"
  cmp -s "$opened/certificate.pem" "$out/certificate.pem" || fail "$form: certificate differs"
  cmp -s "$opened/private-key.pem" "$out/private-key.pem" || fail "$form: key differs"
  cmp -s "$opened/chain.pem" "$ecca/authority.pem" || fail "$form: chain differs"
  [[ $(cat "$out/certificate.pem" "$ecca/authority.pem") == $(cat "$opened/fullchain.pem") ]] || fail "$form: fullchain differs"
done
echo "pem-to-p12 and p12-to-pem: the containers open in openssl and come back whole"

# A MAC count written as a number that fills a container of the largest size
# read (64 MiB) is named by its size, at once: its decimal digits would take
# days to work out.
python3 - "$work/mödern.p12" "$work/huge-count.p12" <<'PY'
import sys
def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        return bytes([tag, n]) + content
    length = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(length)]) + length + content
def elements(data):
    out, at = [], 0
    while at < len(data):
        start, n = at, data[at + 1]
        at += 2
        if n & 0x80:
            k = n & 0x7F
            n, at = int.from_bytes(data[at:at + k], "big"), at + k
        at += n
        out.append((data[start:at], data[at - n:at]))
    return out
(pfx, contents), = elements(open(sys.argv[1], "rb").read())
version, safes, mac = elements(contents)
digest, salt, _ = elements(mac[1])
octets = 100
while True:
    whole = tlv(0x30, version[0] + safes[0] + tlv(0x30, digest[0] + salt[0] + tlv(0x02, b"\1" + bytes(octets - 1))))
    if len(whole) == 64 * 1024 * 1024:
        break
    octets += 64 * 1024 * 1024 - len(whole)
open(sys.argv[2], "wb").write(whole)
PY
[[ $(stat -c %s "$work/huge-count.p12") == 67108864 ]] || fail "the hostile container is not 64 MiB"
status=0
said=$(pellwick p12-to-pem "$(win "$work/huge-count.p12")" --password-env PELLWICK_TEST_PASSWORD 2>&1 >/dev/null) || status=$?
[[ $status == 1 ]] || fail "p12-to-pem on a huge MAC count: status $status"
[[ $said == *"writes its iteration count as a number of "*" bytes"* && ${#said} -lt 400 ]] ||
  fail "p12-to-pem on a huge MAC count said: ${said:0:300}"
echo "p12-to-pem: a MAC count of 64 MiB named by its size"
