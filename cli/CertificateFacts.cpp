/*
 * Turns a parsed certificate into display text: names through a memory BIO, times through
 * timeText, the key by its type and size, and the fingerprint from a SHA-256 digest. The
 * certificate stays the caller's, and the libcrypto error queue is emptied before returning.
 */
#include "CertificateFacts.h"

#include <cstdio>
#include <ctime>

#include <openssl/err.h>
#include <openssl/pem.h>

namespace pwcli {
namespace {

std::string nameText(const X509_NAME* name) {
    const BioOwner bio(BIO_new(BIO_s_mem()));
    // RFC 2253's escapes but UTF-8 kept as it is.
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) return "";
    char* data = nullptr;
    // The BIO's bytes carry no terminator and go away with the BIO, so they are copied out by
    // length.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string keyText(X509* certificate) {
    // Borrowed from the certificate, so it must not be freed; null when the key cannot be decoded.
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    ERR_clear_error();
    if (!key) return "an unreadable key";
    const int bits = EVP_PKEY_get_bits(key);
    switch (EVP_PKEY_get_base_id(key)) {
        case EVP_PKEY_RSA: return "RSA " + std::to_string(bits) + " bits";
        case EVP_PKEY_EC: {
            char group[64] = "";
            size_t length = 0;
            EVP_PKEY_get_group_name(key, group, sizeof group, &length);
            return "ECDSA " + std::string(group, length);
        }
        default: return std::string(OBJ_nid2sn(EVP_PKEY_get_base_id(key))) + " " + std::to_string(bits) + " bits";
    }
}

}  // namespace

CertificateFacts certificateFacts(X509* certificate) {
    CertificateFacts facts;
    facts.subject = nameText(X509_get_subject_name(certificate));
    facts.notBefore = timeText(X509_get0_notBefore(certificate));
    facts.notAfter = timeText(X509_get0_notAfter(certificate));
    // A positive answer means the time lies ahead, a negative one that it has passed.
    if (X509_cmp_current_time(X509_get0_notBefore(certificate)) > 0) facts.period = -1;
    else if (X509_cmp_current_time(X509_get0_notAfter(certificate)) < 0) facts.period = 1;
    facts.key = keyText(certificate);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) == 1)
        for (unsigned int i = 0; i < length; ++i) {
            // Room for a colon, two hex digits and the terminator; 32 digest bytes give 95
            // characters in all, as the first has no colon.
            char pair[4];
            std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
            facts.fingerprint += pair;
        }
    ERR_clear_error();
    return facts;
}

}  // namespace pwcli
