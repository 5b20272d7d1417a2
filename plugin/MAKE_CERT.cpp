#include <climits>
#include <cstring>
#include <ctime>

#include <openssl/err.h>
#include <openssl/rsa.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "CertificateLimits.h"
#include "Certificates.h"
#include "Digests.h"
#include "OpenSSLOwners.h"
#include "PemCapture.h"

namespace {

// Longer validities, either way, issue no certificate (CertificateLimits.h says why).
using pwfacts::kMaxValidityDays;
constexpr int64_t kSecondsPerDay = 86400;

// A read-only memory BIO over the UTF-8 form of a text. The bytes must
// outlive the BIO.
BioOwner openText(C_TEXT& text, CUTF8String& bytes) {
    text.copyUTF8String(bytes);
    if (bytes.size() > INT_MAX) return nullptr;
    return BioOwner(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// The private key text. The one MAKE_REQ writes, a single unencrypted
// PKCS#1 block, is decoded with d2i_RSAPrivateKey: PEM_read_bio_PrivateKey
// would build one of OpenSSL 3.0's decoders for it, which takes
// process-wide locks thousands of times, and calls from several threads then
// queue on them. Any other text goes to PEM_read_bio_PrivateKey.
PkeyOwner readPrivateKey(C_TEXT& text) {
    CUTF8String bytes;
    BioOwner bio = openText(text, bytes);
    if (!bio) return nullptr;
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* der = nullptr;
    long length = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &der, &length) == 1) {
        RsaOwner rsa;
        if (std::strcmp(name, PEM_STRING_RSA) == 0 && header[0] == '\0') {
            const unsigned char* p = der;
            rsa.reset(d2i_RSAPrivateKey(nullptr, &p, length));
            if (p != der + length) rsa.reset();  // bytes after the key: the library's to judge
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_clear_free(der, static_cast<size_t>(length));
        if (rsa) {
            PkeyOwner key(EVP_PKEY_new());
            if (key && EVP_PKEY_assign_RSA(key.get(), rsa.get())) {
                rsa.release();
                return key;
            }
        }
    }
    ERR_clear_error();
    bio = openText(text, bytes);
    if (!bio) return nullptr;
    return PkeyOwner(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// The request's own public key, when the request's signature holds with it.
PkeyOwner verifiedKey(X509_REQ* request) {
    PkeyOwner publicKey(X509_REQ_get_pubkey(request));
    if (!publicKey) return nullptr;
    // -1 (a signature that could not be checked at all) is no better than 0.
    if (X509_REQ_verify(request, publicKey.get()) <= 0) return nullptr;
    return publicKey;
}

// Everything of the certificate but its signature, from the verified
// request; false issues none.
bool fillCertificate(X509* issued, X509_REQ* request, EVP_PKEY* publicKey, C_LONGINT& validityDays,
                     const CertificateAddition& beforeSigning) {
    X509_set_pubkey(issued, publicKey);
    X509_set_version(issued, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(issued), 1);
    if (beforeSigning && !beforeSigning(issued, request)) return false;

    // Both ends of the period come from one reading of the clock, so the
    // period is exactly the days asked for.
    const int32_t days = validityDays.getIntValue();
    if (days < -kMaxValidityDays || days > kMaxValidityDays) return false;
    std::time_t now = std::time(nullptr);
    X509_time_adj(X509_getm_notBefore(issued), 0, &now);
    X509_time_adj(X509_getm_notAfter(issued), static_cast<long>(days * kSecondsPerDay), &now);

    X509_NAME* subject = X509_REQ_get_subject_name(request);
    X509_set_subject_name(issued, subject);
    X509_set_issuer_name(issued, subject);
    return true;
}

void captureCertificate(X509* issued, C_TEXT& certificateText) {
    capturePem(certificateText, [issued](BIO* bio) { return PEM_write_bio_X509(bio, issued); });
}

}  // namespace

void MAKE_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, C_TEXT& requestText,
               C_TEXT& privateKeyText, C_TEXT& certificateText) {
    issueCertificate(digestCode, validityDays, requestText, privateKeyText, certificateText, nullptr);
}

void MAKE_CERT(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, C_TEXT& certificateText) {
    issueCertificate(digestCode, validityDays, made, certificateText, nullptr);
}

void issueCertificate(C_LONGINT& digestCode, C_LONGINT& validityDays, C_TEXT& requestText, C_TEXT& privateKeyText,
                      C_TEXT& certificateText, const CertificateAddition& beforeSigning) {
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
    if (!fillCertificate(issued, request.get(), publicKey.get(), validityDays, beforeSigning)) return;

    PkeyOwner privateKey = readPrivateKey(privateKeyText);
    if (!privateKey) return;

    if (digest == nullptr || X509_sign(issued, privateKey.get(), digest) <= 0) return;

    captureCertificate(issued, certificateText);
}

// The same steps on the request half's own objects. Their key is the
// request's, so the public key set into the certificate is encoded from the
// key pair itself, and the certificate is signed with the request's signing
// context, initialised again for it (X509_sign's steps, without fetching the
// signature algorithm, the key's provider form and the digest once more).
void issueCertificate(C_LONGINT& digestCode, C_LONGINT& validityDays, RequestMade& made, C_TEXT& certificateText,
                      const CertificateAddition& beforeSigning) {
    const EVP_MD* digest = digestForCode(digestCode.getIntValue());

    CertificateOwner certificate(X509_new());
    if (!certificate) return;

    if (!made.request) return;
    PkeyOwner publicKey = verifiedKey(made.request.get());
    if (!publicKey) return;

    X509* issued = certificate.get();
    if (!fillCertificate(issued, made.request.get(), publicKey.get(), validityDays, beforeSigning)) return;

    if (!made.key || !made.signer) return;

    if (digest == nullptr || EVP_DigestSignInit(made.signer.get(), nullptr, digest, nullptr, nullptr) <= 0 ||
        X509_sign_ctx(issued, made.signer.get()) <= 0)
        return;

    captureCertificate(issued, certificateText);
}
