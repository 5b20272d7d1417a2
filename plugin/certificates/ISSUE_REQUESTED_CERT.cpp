#include <openssl/ec.h>
#include <openssl/x509v3.h>

#include "AltNames.h"
#include "CertificateExtensions.h"
#include "CertificateLimits.h"
#include "Certificates.h"
#include "X509v3Owners.h"

namespace {

// Keys a TLS peer can use and this plug-in would make or take: RSA of the
// sizes it makes (a smaller one is broken in hours), EC on a named curve
// (explicit parameters are refused by strict verifiers, RFC 5480), Ed25519
// and Ed448.
bool acceptedKey(EVP_PKEY* key) {
    if (key == nullptr) return false;
    switch (EVP_PKEY_get_base_id(key)) {
        case EVP_PKEY_RSA:
        case EVP_PKEY_RSA_PSS: {
            const int bits = EVP_PKEY_get_bits(key);
            return bits >= pwfacts::kMinKeyBits && bits <= pwfacts::kMaxKeyBits;
        }
        case EVP_PKEY_EC: {
            const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(key);
            const EC_GROUP* group = ec ? EC_KEY_get0_group(ec) : nullptr;
            return group && EC_GROUP_get_curve_name(group) != NID_undef &&
                   (EC_GROUP_get_asn1_flag(group) & OPENSSL_EC_NAMED_CURVE) != 0;
        }
        case EVP_PKEY_ED25519:
        case EVP_PKEY_ED448: return true;
        default: return false;
    }
}

// The request's alternative names as they are checked: its one
// subjectAltName extension (two are refused), each name as
// MAKE_SERVER_CERTIFICATE would write it; critical when the subject is empty.
bool addRequestedAltNames(X509* certificate, X509_REQ* request) {
    const ExtensionStackOwner requested(X509_REQ_get_extensions(request));
    if (!requested) return false;
    const GeneralNamesOwner asked(
        static_cast<GENERAL_NAMES*>(X509V3_get_d2i(requested.get(), NID_subject_alt_name, nullptr, nullptr)));
    const GeneralNamesOwner names = altNamesChecked(asked.get());
    if (!names) return false;
    const int critical = X509_NAME_entry_count(X509_REQ_get_subject_name(request)) == 0;
    return X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), critical, X509V3_ADD_DEFAULT) == 1;
}

}  // namespace

void ISSUE_REQUESTED_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, pwfacts::CertificateUse use,
                          C_TEXT& requestText, const Authority& authority, C_TEXT& certificateText) {
    const CertificateAddition fields = [use](X509* certificate, X509_REQ* request, X509* issuer) {
        return acceptedKey(X509_get0_pubkey(certificate)) && setRandomSerial(certificate) &&
               addRequestedAltNames(certificate, request) && addTlsExtensions(certificate, issuer, use);
    };
    // The authority signs: no private key text is read.
    C_TEXT noKey;
    issueCertificate(digestCode, validityDays, requestText, noKey, certificateText,
                     Issuance{fields, kStartsEarlierSeconds, &authority});
}
