#include <openssl/x509v3.h>

#include "Certificates.h"
#include "PemReading.h"
#include "X509v3Owners.h"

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

// Clients refuse every certificate an authority issued while the authority
// itself is outside its period; a period that cannot be read counts as
// outside.
bool isValidNow(X509* certificate) {
    return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
           X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

bool hasDnsName(X509* certificate) {
    const GeneralNamesOwner names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i)
        if (sk_GENERAL_NAME_value(names.get(), i)->type == GEN_DNS) return true;
    return false;
}

}  // namespace

bool readAuthority(C_TEXT& certificateText, C_TEXT& privateKeyText, Authority& authority) {
    CertificateOwner certificate = readCertificate(certificateText);
    if (!certificate || !isAuthority(certificate.get()) || !isValidNow(certificate.get())) return false;
    PkeyOwner key = readPrivateKey(privateKeyText);
    if (!key || X509_check_private_key(certificate.get(), key.get()) != 1) return false;
    authority.certificate = std::move(certificate);
    authority.key = std::move(key);
    return true;
}

bool authorityAdmits(const Authority& authority, X509* issued) {
    int critical = -1;
    using NameConstraintsOwner = std::unique_ptr<NAME_CONSTRAINTS, OpenSSLDeleter<NAME_CONSTRAINTS_free>>;
    const NameConstraintsOwner constraints(static_cast<NAME_CONSTRAINTS*>(
        X509_get_ext_d2i(authority.certificate.get(), NID_name_constraints, &critical, nullptr)));
    if (!constraints) return critical == -1;  // none; any other answer is one that cannot be read
    // The checks read the names the library caches from a certificate when
    // it decodes one: a copy of the signed certificate, decoded afresh, has
    // them all (the certificate made is never read back, so that it caches
    // nothing made before its signature).
    const CertificateOwner copy(X509_dup(issued));
    if (!copy || (X509_get_extension_flags(copy.get()) & EXFLAG_INVALID)) return false;
    // As the verifier checks them: the alternative names and the subject's
    // e-mail addresses, and its common name where no DNS name stands for it.
    if (NAME_CONSTRAINTS_check(copy.get(), constraints.get()) != X509_V_OK) return false;
    return hasDnsName(copy.get()) || NAME_CONSTRAINTS_check_CN(copy.get(), constraints.get()) == X509_V_OK;
}
