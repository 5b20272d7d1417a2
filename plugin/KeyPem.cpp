#include "KeyPem.h"

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "OpenSSLOwners.h"
#include "PemCapture.h"

namespace {

using Pkcs8Owner = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSSLDeleter<PKCS8_PRIV_KEY_INFO_free>>;

}  // namespace

bool writtenAsPkcs1(const EVP_PKEY* key) {
    return EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
}

// The key's own encoders where it has them: a key the plug-in made with the
// 1.1 functions is written without building one of OpenSSL 3.0's encoders
// (which take process-wide locks); one the library decoded is written by its
// provider's, as `openssl pkey` writes it.
std::string privateKeyPem(EVP_PKEY* key) {
    if (writtenAsPkcs1(key)) {
        const RSA* rsa = EVP_PKEY_get0_RSA(key);
        if (rsa == nullptr) return {};
        return pemText([rsa](BIO* bio) {
            return PEM_write_bio_RSAPrivateKey(bio, rsa, nullptr, nullptr, 0, nullptr, nullptr);
        });
    }
    const Pkcs8Owner info(EVP_PKEY2PKCS8(key));
    if (!info) return {};
    PKCS8_PRIV_KEY_INFO* p8 = info.get();
    return pemText([p8](BIO* bio) { return PEM_write_bio_PKCS8_PRIV_KEY_INFO(bio, p8); });
}

std::string publicKeyPem(EVP_PKEY* key) {
    if (writtenAsPkcs1(key)) {
        const RSA* rsa = EVP_PKEY_get0_RSA(key);
        if (rsa == nullptr) return {};
        return pemText([rsa](BIO* bio) { return PEM_write_bio_RSAPublicKey(bio, rsa); });
    }
    return pemText([key](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key); });
}
