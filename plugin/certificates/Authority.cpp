#include <openssl/x509v3.h>

#include "Certificates.h"
#include "PemReading.h"

namespace {

// Clients take an issuer for an authority only with CA:TRUE in its
// basicConstraints and, where it limits its key's usage, keyCertSign among
// them; its subject becomes the issuer name, which may not be empty (RFC 5280).
bool isAuthority(X509* certificate) {
    const uint32_t flags = X509_get_extension_flags(certificate);
    return (flags & EXFLAG_INVALID) == 0 && (flags & EXFLAG_CA) != 0 &&
           (X509_get_key_usage(certificate) & KU_KEY_CERT_SIGN) != 0 &&
           X509_NAME_entry_count(X509_get_subject_name(certificate)) > 0;
}

}  // namespace

bool readAuthority(C_TEXT& certificateText, C_TEXT& privateKeyText, Authority& authority) {
    CertificateOwner certificate = readCertificate(certificateText);
    if (!certificate || !isAuthority(certificate.get())) return false;
    PkeyOwner key = readPrivateKey(privateKeyText);
    if (!key || X509_check_private_key(certificate.get(), key.get()) != 1) return false;
    authority.certificate = std::move(certificate);
    authority.key = std::move(key);
    return true;
}
