/*
 * Generates an RSA key and a signed request, then issues a self-signed certificate from them. The
 * two stages share only the PEM text in the result: the first writes keys and request, the second
 * parses them again. If the first stops early, the second finds no request to read and leaves the
 * certificate empty.
 */
#include <ctime>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "baseline.h"
#include "Digests.h"
#include "baseline_owners.h"

namespace baseline {
namespace {

// Fills out as far as it gets. An unknown digest still yields both keys, but no request.
void makeRequest(int32_t digestCode, int32_t bits, const std::vector<std::string>& names,
                 const std::vector<std::string>& values, CertificatePem& out) {
    const EVP_MD* digest = digestForCode(digestCode);
    Bignum exponent(BN_new());
    if (!exponent || !BN_set_word(exponent.get(), RSA_F4)) return;
    if (bits > OPENSSL_RSA_MAX_MODULUS_BITS) return;
    Rsa keyPair(RSA_new());
    if (!keyPair || !RSA_generate_key_ex(keyPair.get(), bits, exponent.get(), nullptr)) return;

    Request request(X509_REQ_new());
    if (!request || !X509_REQ_set_version(request.get(), 0)) return;
    X509_NAME* subject = X509_REQ_get_subject_name(request.get());
    // Arrays of unequal length give an empty subject. A pair with either half empty is skipped, so
    // {"", "CN"} with {"", "localhost"} gives just CN=localhost.
    if (names.size() == values.size()) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i].empty() || values[i].empty()) continue;
            X509_NAME_add_entry_by_txt(subject, names[i].c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(values[i].data()),
                                       static_cast<int>(values[i].size()), -1, 0);
        }
    }

    Pkey key(EVP_PKEY_new());
    if (!key) return;
    RSA* rsa = keyPair.get();
    // A successful assign hands the RSA key to the EVP_PKEY, so the first owner must let go or it
    // would be freed twice. If it fails, keyPair still owns it; either way rsa stays valid below.
    if (EVP_PKEY_assign(key.get(), EVP_PKEY_RSA, rsa)) keyPair.release();

    out.publicKey = pemText([rsa](BIO* b) { return PEM_write_bio_RSAPublicKey(b, rsa); });
    out.privateKey = pemText([rsa](BIO* b) {
        return PEM_write_bio_RSAPrivateKey(b, rsa, nullptr, nullptr, 0, nullptr, nullptr);
    });
    // The null test on the digest precedes signing, and the PEM is written only for a request that
    // was signed.
    if (X509_REQ_set_pubkey(request.get(), key.get()) && digest != nullptr &&
        X509_REQ_sign(request.get(), key.get(), digest) > 0) {
        X509_REQ* signedRequest = request.get();
        out.request = pemText([signedRequest](BIO* b) { return PEM_write_bio_X509_REQ(b, signedRequest); });
    }
}

void makeCertificate(int32_t digestCode, int32_t days, CertificatePem& out) {
    const EVP_MD* digest = digestForCode(digestCode);
    Certificate certificate(X509_new());
    if (!certificate) return;
    Bio requestBio = memoryBio(out.request);
    if (!requestBio) return;
    Request request(PEM_read_bio_X509_REQ(requestBio.get(), nullptr, nullptr, nullptr));
    if (!request) return;
    Pkey publicKey(X509_REQ_get_pubkey(request.get()));
    if (!publicKey) return;
    // Checks that the request was signed by the private half of the key it carries. Both 0
    // (mismatch) and negative (error) stop here.
    if (X509_REQ_verify(request.get(), publicKey.get()) <= 0) return;

    X509* issued = certificate.get();
    X509_set_pubkey(issued, publicKey.get());
    X509_set_version(issued, 2);
    // The serial is fixed at 1, so certificates made here cannot be told apart by it.
    ASN1_INTEGER_set(X509_get_serialNumber(issued), 1);
    // Keeps the seconds within a 32-bit long: 24855 days are 2,147,472,000 seconds, while 24856
    // would pass 2,147,483,647.
    if (days < -24855 || days > 24855) return;
    std::time_t now = std::time(nullptr);
    X509_time_adj(X509_getm_notBefore(issued), 0, &now);
    X509_time_adj(X509_getm_notAfter(issued), static_cast<long>(days * int64_t{86400}), &now);
    X509_NAME* subject = X509_REQ_get_subject_name(request.get());
    // Both setters copy the name, so the request keeps its own. Equal subject and issuer make the
    // certificate self-issued.
    X509_set_subject_name(issued, subject);
    X509_set_issuer_name(issued, subject);

    Bio keyBio = memoryBio(out.privateKey);
    if (!keyBio) return;
    Pkey privateKey(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!privateKey) return;
    // Signed last, once every field is set, with the key parsed back from PEM.
    if (digest == nullptr || X509_sign(issued, privateKey.get(), digest) <= 0) return;
    out.certificate = pemText([issued](BIO* b) { return PEM_write_bio_X509(b, issued); });
}

}  // namespace

CertificatePem makeCertificate(int32_t digestCode, int32_t bits, int32_t days,
                               const std::vector<std::string>& names, const std::vector<std::string>& values) {
    CertificatePem out;
    makeRequest(digestCode, bits, names, values, out);
    makeCertificate(digestCode, days, out);
    ERR_clear_error();
    return out;
}

}  // namespace baseline
