#include <openssl/x509v3.h>

#include "CertificateExtensions.h"
#include "Certificates.h"

namespace {

// keyCertSign (bit 5) and cRLSign (bit 6): it signs certificates and lists
// of revoked ones, and nothing else.
bool addAuthorityFields(X509* certificate, X509_REQ* request, X509*) {
    return X509_NAME_entry_count(X509_REQ_get_subject_name(request)) > 0 && setRandomSerial(certificate) &&
           addBasicConstraints(certificate, true) && addKeyUsage(certificate, {5, 6}) && addSubjectKeyId(certificate);
}

}  // namespace

void MAKE_AUTHORITY_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, C_TEXT& certificateText) {
    issueCertificate(digestCode, validityDays, made, certificateText,
                     Issuance{addAuthorityFields, kStartsEarlierSeconds, nullptr});
}
