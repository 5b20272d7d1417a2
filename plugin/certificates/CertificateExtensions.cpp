#include "CertificateExtensions.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include "X509v3Owners.h"

namespace {

// A positive serial number of 159 random bits, the most that 20 octets hold
// (RFC 5280), far above the 64 that keep two certificates of one subject
// apart.
constexpr int kSerialBits = 159;

// The key identifier is the SHA-1 of the public key's bits (RFC 5280's first
// method, as openssl's "hash").
OctetStringOwner keyIdOf(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!X509_pubkey_digest(certificate, EVP_sha1(), digest, &length)) return nullptr;
    OctetStringOwner id(ASN1_OCTET_STRING_new());
    if (!id || !ASN1_OCTET_STRING_set(id.get(), digest, static_cast<int>(length))) return nullptr;
    return id;
}

bool rsaEncryptionKey(X509* certificate) {
    ASN1_OBJECT* algorithm = nullptr;
    X509_PUBKEY* key = X509_get_X509_PUBKEY(certificate);
    return key && X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, key) == 1 &&
           OBJ_obj2nid(algorithm) == NID_rsaEncryption;
}

}  // namespace

bool setRandomSerial(X509* certificate) {
    BignumOwner serial(BN_new());
    if (!serial || !BN_rand(serial.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        BN_is_zero(serial.get()))
        return false;
    return BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr;
}

bool addBasicConstraints(X509* certificate, bool authority) {
    BasicConstraintsOwner constraints(BASIC_CONSTRAINTS_new());
    if (!constraints) return false;
    constraints->ca = authority ? 0xFF : 0;
    if (authority) {
        // Certificates it issues cannot issue others.
        constraints->pathlen = ASN1_INTEGER_new();
        if (!constraints->pathlen || !ASN1_INTEGER_set(constraints->pathlen, 0)) return false;
    }
    return X509_add1_ext_i2d(certificate, NID_basic_constraints, constraints.get(), 1, X509V3_ADD_DEFAULT) == 1;
}

bool addKeyUsage(X509* certificate, std::initializer_list<int> bits) {
    BitStringOwner usage(ASN1_BIT_STRING_new());
    if (!usage) return false;
    for (int bit : bits)
        if (!ASN1_BIT_STRING_set_bit(usage.get(), bit, 1)) return false;
    return X509_add1_ext_i2d(certificate, NID_key_usage, usage.get(), 1, X509V3_ADD_DEFAULT) == 1;
}

bool addExtendedKeyUsage(X509* certificate, std::initializer_list<int> purposes) {
    ExtendedKeyUsageOwner usage(sk_ASN1_OBJECT_new_null());
    if (!usage) return false;
    // The library's own static objects: freeing them is a no-op.
    for (int nid : purposes)
        if (!sk_ASN1_OBJECT_push(usage.get(), OBJ_nid2obj(nid))) return false;
    return X509_add1_ext_i2d(certificate, NID_ext_key_usage, usage.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

bool addSubjectKeyId(X509* certificate) {
    const OctetStringOwner id = keyIdOf(certificate);
    return id && X509_add1_ext_i2d(certificate, NID_subject_key_identifier, id.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

bool addAuthorityKeyId(X509* certificate, X509* issuer) {
    AuthorityKeyIdOwner authorityId(AUTHORITY_KEYID_new());
    if (!authorityId) return false;
    // A certificate being made is not read back for its extensions: the
    // library would cache what it has so far.
    const ASN1_OCTET_STRING* issuerId = issuer == certificate ? nullptr : X509_get0_subject_key_id(issuer);
    authorityId->keyid = issuerId ? ASN1_OCTET_STRING_dup(issuerId) : keyIdOf(issuer).release();
    if (!authorityId->keyid) return false;
    return X509_add1_ext_i2d(certificate, NID_authority_key_identifier, authorityId.get(), 0, X509V3_ADD_DEFAULT) ==
           1;
}

bool addTlsExtensions(X509* certificate, X509* issuer, pwfacts::CertificateUse use) {
    const bool server = use == pwfacts::CertificateUse::Server;
    const bool encipherment = server && rsaEncryptionKey(certificate);
    return addBasicConstraints(certificate, false) &&
           (encipherment ? addKeyUsage(certificate, {0, 2}) : addKeyUsage(certificate, {0})) &&
           (server ? addExtendedKeyUsage(certificate, {NID_server_auth, NID_client_auth})
                   : addExtendedKeyUsage(certificate, {NID_client_auth})) &&
           addSubjectKeyId(certificate) && addAuthorityKeyId(certificate, issuer);
}
