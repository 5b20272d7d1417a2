#include <ctime>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "CertificateLimits.h"
#include "Certificates.h"
#include "Digests.h"
#include "OpenSSLOwners.h"
#include "PemCapture.h"
#include "PemReading.h"

namespace {

// Longer validities, either way, issue no certificate (CertificateLimits.h says why).
using pwfacts::kMaxValidityDays;
constexpr int64_t kSecondsPerDay = 86400;

// The request's own public key, when the request's signature holds with it.
PkeyOwner verifiedKey(X509_REQ* request) {
    PkeyOwner publicKey(X509_REQ_get_pubkey(request));
    if (!publicKey) return nullptr;
    // -1 (a signature that could not be checked at all) is no better than 0.
    if (X509_REQ_verify(request, publicKey.get()) <= 0) return nullptr;
    return publicKey;
}

// Everything of the certificate but its signature, from the verified
// request; false issues none. Every setter's result counts: a name the
// library cannot copy (a subject past its size limit) would otherwise give a
// signed certificate with an empty subject and issuer.
bool fillCertificate(X509* issued, X509_REQ* request, EVP_PKEY* publicKey, C_LONGINT& validityDays,
                     const Issuance& issuance) {
    X509* issuer = issuance.authority ? issuance.authority->certificate.get() : issued;
    if (!X509_set_pubkey(issued, publicKey) || !X509_set_version(issued, 2) ||
        !ASN1_INTEGER_set(X509_get_serialNumber(issued), 1))
        return false;
    if (issuance.beforeSigning && !issuance.beforeSigning(issued, request, issuer)) return false;

    // Both ends of the period come from one reading of the clock, so the
    // period is exactly the days asked for (and the hour before, where the
    // certificate starts earlier).
    const int32_t days = validityDays.getIntValue();
    if (days < -kMaxValidityDays || days > kMaxValidityDays) return false;
    std::time_t now = std::time(nullptr);
    if (!X509_time_adj(X509_getm_notBefore(issued), -static_cast<long>(issuance.startsEarlier), &now) ||
        !X509_time_adj(X509_getm_notAfter(issued), static_cast<long>(days * kSecondsPerDay), &now))
        return false;

    X509_NAME* subject = X509_REQ_get_subject_name(request);
    return X509_set_subject_name(issued, subject) == 1 &&
           X509_set_issuer_name(issued, issuance.authority ? X509_get_subject_name(issuer) : subject) == 1;
}

void captureCertificate(X509* issued, C_TEXT& certificateText) {
    capturePem(certificateText, [issued](BIO* bio) { return PEM_write_bio_X509(bio, issued); });
}

}  // namespace

void MAKE_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, C_TEXT& requestText,
               C_TEXT& privateKeyText, C_TEXT& certificateText) {
    issueCertificate(digestCode, validityDays, requestText, privateKeyText, certificateText, Issuance{});
}

void MAKE_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, C_TEXT& certificateText) {
    issueCertificate(digestCode, validityDays, made, certificateText, Issuance{});
}

void issueCertificate(C_LONGINT& digestCode, C_LONGINT& validityDays, C_TEXT& requestText, C_TEXT& privateKeyText,
                      C_TEXT& certificateText, const Issuance& issuance) {
    const EVP_MD* digest = digestForCode(digestCode.getIntValue());

    CertificateOwner certificate(X509_new());
    if (!certificate) return;

    CUTF8String requestBytes;
    BioOwner requestBio = openText(requestText, requestBytes);
    if (!requestBio) return;
    RequestOwner request(PEM_read_bio_X509_REQ(requestBio.get(), nullptr, nullptr, nullptr));
    if (!request) return;
    PkeyOwner publicKey = verifiedKey(request.get());
    if (!publicKey) return;

    X509* issued = certificate.get();
    if (!fillCertificate(issued, request.get(), publicKey.get(), validityDays, issuance)) return;

    PkeyOwner privateKey = issuance.authority ? nullptr : readPrivateKey(privateKeyText);
    EVP_PKEY* signer = issuance.authority ? issuance.authority->key.get() : privateKey.get();
    if (!signer) return;

    if (digest == nullptr || X509_sign(issued, signer, digest) <= 0) return;
    if (issuance.authority && !authorityAdmits(*issuance.authority, issued)) return;

    captureCertificate(issued, certificateText);
}

// The same steps on the request half's own objects. Their key is the
// request's, so the public key set into the certificate is encoded from the
// key pair itself, and the certificate is signed with the request's signing
// context, initialised again for it (X509_sign's steps, without fetching the
// signature algorithm, the key's provider form and the digest once more).
void issueCertificate(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, C_TEXT& certificateText,
                      const Issuance& issuance) {
    const EVP_MD* digest = digestForCode(digestCode.getIntValue());

    CertificateOwner certificate(X509_new());
    if (!certificate) return;

    if (!made.request) return;
    PkeyOwner publicKey = verifiedKey(made.request.get());
    if (!publicKey) return;

    X509* issued = certificate.get();
    if (!fillCertificate(issued, made.request.get(), publicKey.get(), validityDays, issuance)) return;

    if (issuance.authority) {
        if (digest == nullptr || X509_sign(issued, issuance.authority->key.get(), digest) <= 0) return;
        if (!authorityAdmits(*issuance.authority, issued)) return;
    } else {
        if (!made.key || !made.signer) return;
        if (digest == nullptr || EVP_DigestSignInit(made.signer.get(), nullptr, digest, nullptr, nullptr) <= 0 ||
            X509_sign_ctx(issued, made.signer.get()) <= 0)
            return;
    }

    captureCertificate(issued, certificateText);
}
