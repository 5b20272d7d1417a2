#include "PemReading.h"

#include <climits>
#include <cstring>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace {

// Answers no pass phrase, so an encrypted key simply does not read.
int noPassphrase(char*, int, int, void*) { return 0; }

}  // namespace

BioOwner openText(C_TEXT& text, CUTF8String& bytes) {
    text.copyUTF8String(bytes);
    if (bytes.size() > INT_MAX) return nullptr;
    return BioOwner(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// The key MAKE_REQ writes, a single unencrypted PKCS#1 block, is decoded with
// d2i_RSAPrivateKey: PEM_read_bio_PrivateKey would build one of OpenSSL
// 3.0's decoders for it, which takes process-wide locks thousands of times,
// and calls from several threads then queue on them. Any other text goes to
// PEM_read_bio_PrivateKey.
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
    return PkeyOwner(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
}

CertificateOwner readCertificate(C_TEXT& text) {
    CUTF8String bytes;
    BioOwner bio = openText(text, bytes);
    if (!bio) return nullptr;
    return CertificateOwner(PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr));
}
