#!/usr/bin/env bash
# The plug-in reads no configuration file: with a hostile openssl.cnf named
# by OPENSSL_CONF and placed in every folder given (where a build looked or
# looks for its configuration), the command line's two commands still give
# every output. The file asks for FIPS-only algorithms, which this libcrypto
# has none of: loaded, it would leave every output empty.
#   no_config.sh CLI [EMULATOR] [-- FOLDER...]
# A folder C:/... is the Wine prefix's drive C (EMULATOR is scripts/wine-run).
set -euo pipefail
cli=$1
shift
emulator=()
if [[ $# -gt 0 && $1 != -- ]]; then emulator=("$1"); shift; fi
[[ ${1:-} == -- ]] && shift
folders=("$@")
work=$(mktemp -d)
placed=()
cleanup() {
  local f
  for f in "${placed[@]}"; do rm -f "$f"; rmdir -p --ignore-fail-on-non-empty "$(dirname "$f")" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Under Wine, Linux paths are reached through the Z: drive.
path() { if [[ ${#emulator[@]} -gt 0 ]]; then echo "Z:$1"; else echo "$1"; fi; }

cat >"$work/openssl.cnf" <<'CNF'
openssl_conf = hostile
[hostile]
alg_section = hostile_algorithms
[hostile_algorithms]
default_properties = fips=yes
CNF
# The file does what it says to a libcrypto that loads it.
! OPENSSL_CONF=$work/openssl.cnf openssl dgst -sha256 </dev/null >/dev/null 2>&1 ||
  fail "the hostile configuration does not stop this machine's openssl"
for folder in "${folders[@]}"; do
  [[ $folder == C:/* ]] && folder=$("${emulator[0]}" --prefix)/drive_c/${folder#C:/}
  [[ -e $folder/openssl.cnf ]] && fail "$folder/openssl.cnf exists already; not replaced"
  mkdir -p "$folder"
  cp "$work/openssl.cnf" "$folder/openssl.cnf"
  placed+=("$folder/openssl.cnf")
done

pellwick() { OPENSSL_CONF=$(path "$work/openssl.cnf") "${emulator[@]}" "$cli" "$@"; }

out=$work/made
pellwick make-certificate --bits 1024 --subject CN=no-config.test --out "$(path "$out")" ||
  fail "make-certificate under the hostile configuration"
for f in request certificate public-key private-key; do
  [[ -s $out/$f.pem ]] || fail "$f.pem empty"
done
openssl verify -check_ss_sig -CAfile "$out/certificate.pem" "$out/certificate.pem" >/dev/null ||
  fail "the certificate does not verify"

printf 'pw\n' >"$work/password"
openssl pkcs12 -export -in "$out/certificate.pem" -inkey "$out/private-key.pem" -passout pass:pw -out "$work/keys.p12"
pellwick p12-to-pem "$(path "$work/keys.p12")" --password-file "$(path "$work/password")" --out "$(path "$work/opened")" ||
  fail "p12-to-pem under the hostile configuration"
cmp -s "$work/opened/certificate.pem" "$out/certificate.pem" || fail "p12-to-pem: certificate differs"
echo "no configuration read: OPENSSL_CONF and ${#folders[@]} folder(s) with a hostile openssl.cnf changed nothing"
