#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include "Certificates.h"
#include "X509v3Owners.h"

namespace {

// A positive serial number of 159 random bits, the most that 20 octets hold
// (RFC 5280), far above the 64 that keep two certificates of one subject
// apart.
constexpr int kSerialBits = 159;

bool setRandomSerial(X509* certificate) {
    BignumOwner serial(BN_new());
    if (!serial || !BN_rand(serial.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        BN_is_zero(serial.get()))
        return false;
    return BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr;
}

// The request's own alternative names, with the criticality it gave them.
bool copyAltNames(X509* certificate, X509_REQ* request) {
    const ExtensionStackOwner requested(X509_REQ_get_extensions(request));
    if (!requested) return false;
    const int at = X509v3_get_ext_by_NID(requested.get(), NID_subject_alt_name, -1);
    return at >= 0 && X509_add_ext(certificate, X509v3_get_ext(requested.get(), at), -1) == 1;
}

bool addEndEntityConstraints(X509* certificate) {
    BasicConstraintsOwner constraints(BASIC_CONSTRAINTS_new());
    if (!constraints) return false;
    constraints->ca = 0;
    return X509_add1_ext_i2d(certificate, NID_basic_constraints, constraints.get(), 1, X509V3_ADD_DEFAULT) == 1;
}

// digitalSignature (bit 0) for TLS 1.3 and ECDHE, keyEncipherment (bit 2)
// for RSA key exchange.
bool addKeyUsage(X509* certificate) {
    BitStringOwner usage(ASN1_BIT_STRING_new());
    if (!usage || !ASN1_BIT_STRING_set_bit(usage.get(), 0, 1) || !ASN1_BIT_STRING_set_bit(usage.get(), 2, 1))
        return false;
    return X509_add1_ext_i2d(certificate, NID_key_usage, usage.get(), 1, X509V3_ADD_DEFAULT) == 1;
}

bool addExtendedKeyUsage(X509* certificate) {
    ExtendedKeyUsageOwner usage(sk_ASN1_OBJECT_new_null());
    if (!usage) return false;
    // The library's own static objects: freeing them is a no-op.
    for (int nid : {NID_server_auth, NID_client_auth})
        if (!sk_ASN1_OBJECT_push(usage.get(), OBJ_nid2obj(nid))) return false;
    return X509_add1_ext_i2d(certificate, NID_ext_key_usage, usage.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

// The key identifier is the SHA-1 of the public key's bits (RFC 5280's first
// method, as openssl's "hash"); issuer and subject are one here, so the
// authority's identifier is the same.
bool addKeyIdentifiers(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_pubkey_digest(certificate, EVP_sha1(), digest, &length)) return false;
    OctetStringOwner subjectId(ASN1_OCTET_STRING_new());
    AuthorityKeyIdOwner authorityId(AUTHORITY_KEYID_new());
    if (!subjectId || !authorityId || !ASN1_OCTET_STRING_set(subjectId.get(), digest, static_cast<int>(length)))
        return false;
    authorityId->keyid = ASN1_OCTET_STRING_dup(subjectId.get());
    if (!authorityId->keyid) return false;
    return X509_add1_ext_i2d(certificate, NID_subject_key_identifier, subjectId.get(), 0, X509V3_ADD_DEFAULT) == 1 &&
           X509_add1_ext_i2d(certificate, NID_authority_key_identifier, authorityId.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

bool addServerFields(X509* certificate, X509_REQ* request) {
    return setRandomSerial(certificate) && copyAltNames(certificate, request) && addEndEntityConstraints(certificate) &&
           addKeyUsage(certificate) && addExtendedKeyUsage(certificate) && addKeyIdentifiers(certificate);
}

}  // namespace

void MAKE_SERVER_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, C_TEXT& requestText, C_TEXT& privateKeyText,
                      C_TEXT& certificateText) {
    issueCertificate(digestCode, validityDays, requestText, privateKeyText, certificateText, addServerFields);
}

void MAKE_SERVER_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, C_TEXT& certificateText) {
    issueCertificate(digestCode, validityDays, made, certificateText, addServerFields);
}
