#include <climits>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include "4DPlugin.h"
#include "C_BLOB.h"
#include "C_TEXT.h"
#include "OpenSSLOwners.h"
#include "PemCapture.h"

namespace {

// The certificate that belongs to the key, and the key if it is RSA, from a
// DER container; the chain is ignored.
void openContainer(C_BLOB& container, C_TEXT& password, C_TEXT& certificateText, C_TEXT& keyText) {
    // No bytes (an empty BLOB) means no container; a length beyond int would
    // read as "measure a C string" to BIO_new_mem_buf.
    if (container.getBytesPtr() == nullptr || container.getBytesLength() > INT_MAX) return;
    BioOwner bio(BIO_new_mem_buf(container.getBytesPtr(), static_cast<int>(container.getBytesLength())));
    if (!bio) return;

    Pkcs12Owner p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12) return;

    // An empty password is handed over as "", never as null.
    CUTF8String passwordBytes;
    password.copyUTF8String(passwordBytes);
    EVP_PKEY* parsedKey = nullptr;
    X509* parsedCertificate = nullptr;
    STACK_OF(X509)* parsedChain = nullptr;
    const int parsed = PKCS12_parse(p12.get(), passwordBytes.c_str(), &parsedKey,
                                    &parsedCertificate, &parsedChain);
    PkeyOwner key(parsedKey);
    CertificateOwner certificate(parsedCertificate);
    CertificateStackOwner chain(parsedChain);
    if (!parsed) return;

    if (certificate) {
        X509* found = certificate.get();
        capturePem(certificateText, [found](BIO* out) { return PEM_write_bio_X509(out, found); });
    }
    if (key) {
        RsaOwner rsa(EVP_PKEY_get1_RSA(key.get()));  // none for a key of another algorithm
        if (rsa) {
            RSA* found = rsa.get();
            capturePem(keyText, [found](BIO* out) {
                return PEM_write_bio_RSAPrivateKey(out, found, nullptr, nullptr, 0, nullptr, nullptr);
            });
        }
    }
}

}  // namespace

void P12_TO_PEM(PA_ResultSlot, PA_ParameterArray params) {
    C_BLOB container;
    C_TEXT password;
    C_TEXT certificateText;
    C_TEXT keyText;

    container.fromParamAtIndex(params, 1);
    password.fromParamAtIndex(params, 2);

    openContainer(container, password, certificateText, keyText);
    // Failures show only as empty outputs; the library's error queue of this
    // call is of no use to the next one.
    ERR_clear_error();

    certificateText.toParamAtIndex(params, 3);
    keyText.toParamAtIndex(params, 4);
}
