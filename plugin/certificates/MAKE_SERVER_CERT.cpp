/*
 * Issues TLS certificates by handing issueCertificate a callback that adds the serial number, the
 * request's alternative names and the TLS extensions before signing. The entry points differ in
 * where the request and the signing key come from: PEM texts, the objects in made, or an
 * authority. With a null authority the certificate is its own issuer.
 */
#include <openssl/x509v3.h>

#include "CertificateExtensions.h"
#include "Certificates.h"
#include "X509v3Owners.h"

namespace {

// The request's own alternative names, with the criticality it gave them.
bool copyAltNames(X509* certificate, X509_REQ* request) {
    const ExtensionStackOwner requested(X509_REQ_get_extensions(request));
    // Null when the request carries no extensions; the false then stops issueCertificate before it
    // signs.
    if (!requested) return false;
    const int at = X509v3_get_ext_by_NID(requested.get(), NID_subject_alt_name, -1);
    // X509_add_ext adds a copy, so the stack can free its own extension on return; -1 appends it.
    return at >= 0 && X509_add_ext(certificate, X509v3_get_ext(requested.get(), at), -1) == 1;
}

// A certificate of a TLS server or client, self-signed or issued by an
// authority: the same serial number and extensions, the names the request's.
CertificateAddition tlsFields(pwfacts::CertificateUse use) {
    // use is captured by value because the callback runs after tlsFields has returned.
    return [use](X509* certificate, X509_REQ* request, X509* issuer) {
        // The random serial replaces the 1 that fillCertificate set.
        return setRandomSerial(certificate) && copyAltNames(certificate, request) &&
               addTlsExtensions(certificate, issuer, use);
    };
}

Issuance serverIssuance(const Authority* authority) {
    return Issuance{tlsFields(pwfacts::CertificateUse::Server), kStartsEarlierSeconds, authority};
}

}  // namespace

void MAKE_SERVER_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, C_TEXT& requestText, C_TEXT& privateKeyText,
                      C_TEXT& certificateText) {
    issueCertificate(digestCode, validityDays, requestText, privateKeyText, certificateText, serverIssuance(nullptr));
}

void MAKE_SERVER_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, C_TEXT& certificateText) {
    issueCertificate(digestCode, validityDays, made, certificateText, serverIssuance(nullptr));
}

void issueTlsCertificate(C_LONGINT& digestCode, C_LONGINT& validityDays, pwfacts::CertificateUse use,
                         RequestMade& made, const Authority* authority, C_TEXT& certificateText) {
    issueCertificate(digestCode, validityDays, made, certificateText,
                     Issuance{tlsFields(use), kStartsEarlierSeconds, authority});
}

void ISSUE_SERVER_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, const Authority& authority,
                       C_TEXT& certificateText) {
    issueCertificate(digestCode, validityDays, made, certificateText, serverIssuance(&authority));
}
