#include "PemReading.h"

#include <climits>
#include <cstring>
#include <memory>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

// Answers no pass phrase, so an encrypted key simply does not read.
int noPassphrase(char*, int, int, void*) { return 0; }

}  // namespace

BioOwner openText(C_TEXT& text, CUTF8String& bytes) {
    text.copyUTF8String(bytes);
    if (bytes.size() > INT_MAX) return nullptr;
    return BioOwner(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

namespace {

using Pkcs8Owner = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSSLDeleter<PKCS8_PRIV_KEY_INFO_free>>;

// The RSA key of DER bytes that hold it whole; null for anything else.
RsaOwner rsaKeyOf(const unsigned char* der, long length) {
    const unsigned char* p = der;
    RsaOwner rsa(d2i_RSAPrivateKey(nullptr, &p, length));
    if (p != der + length) rsa.reset();  // bytes after the key: the library's to judge
    return rsa;
}

// The RSA key of a PKCS#8 block as `openssl genpkey` and `openssl req`
// write it: rsaEncryption with NULL or no parameters, no attributes, the
// key whole; null for any other, which the library reads.
RsaOwner rsaKeyOfPkcs8(const unsigned char* der, long length) {
    const unsigned char* p = der;
    const Pkcs8Owner info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, length));
    if (!info || p != der + length || PKCS8_pkey_get0_attrs(info.get()) != nullptr) return nullptr;
    const ASN1_OBJECT* algorithm = nullptr;
    const unsigned char* key = nullptr;
    int keyLength = 0;
    const X509_ALGOR* parameters = nullptr;
    if (!PKCS8_pkey_get0(&algorithm, &key, &keyLength, &parameters, info.get()) ||
        OBJ_obj2nid(algorithm) != NID_rsaEncryption)
        return nullptr;
    int type = V_ASN1_UNDEF;
    X509_ALGOR_get0(nullptr, &type, nullptr, parameters);
    if (type != V_ASN1_NULL && type != V_ASN1_UNDEF) return nullptr;
    return rsaKeyOf(key, keyLength);
}

}  // namespace

// The keys the commands and `openssl` write, a single unencrypted RSA key in
// PKCS#1 or in PKCS#8, are decoded with d2i_RSAPrivateKey:
// PEM_read_bio_PrivateKey would build one of OpenSSL 3.0's decoders for them,
// which takes process-wide locks thousands of times (calls from several
// threads then queue on them), and the key it gives is written again by an
// encoder, built the same way. Any other text goes to PEM_read_bio_PrivateKey.
// fuzz/fuzz_private_keys.cpp holds the two to the same keys.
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
        if (header[0] == '\0' && std::strcmp(name, PEM_STRING_RSA) == 0) rsa = rsaKeyOf(der, length);
        if (header[0] == '\0' && std::strcmp(name, PEM_STRING_PKCS8INF) == 0) rsa = rsaKeyOfPkcs8(der, length);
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

namespace {

struct PemBlock {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    PemBlock() = default;
    PemBlock(const PemBlock&) = delete;
    PemBlock& operator=(const PemBlock&) = delete;
    ~PemBlock() {
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
};

}  // namespace

std::optional<std::vector<CertificateOwner>> readCertificates(C_TEXT& text) {
    CUTF8String bytes;
    BioOwner bio = openText(text, bytes);
    if (!bio) return std::nullopt;
    std::vector<CertificateOwner> certificates;
    for (;;) {
        PemBlock block;
        ERR_set_mark();
        if (PEM_read_bio(bio.get(), &block.name, &block.header, &block.data, &block.length) != 1) {
            // No further block is the end; anything else is a damaged one.
            const unsigned long error = ERR_peek_last_error();
            ERR_pop_to_mark();
            if (ERR_GET_LIB(error) != ERR_LIB_PEM || ERR_GET_REASON(error) != PEM_R_NO_START_LINE) return std::nullopt;
            // A text of something else than blocks is no list of certificates.
            if (certificates.empty() && bytes.find_first_not_of(" \t\r\n") != std::string::npos) return std::nullopt;
            return certificates;
        }
        ERR_pop_to_mark();
        if ((std::strcmp(block.name, PEM_STRING_X509) != 0 && std::strcmp(block.name, PEM_STRING_X509_OLD) != 0) ||
            block.header[0] != '\0')
            return std::nullopt;
        const unsigned char* p = block.data;
        CertificateOwner certificate(d2i_X509(nullptr, &p, block.length));
        if (!certificate || p != block.data + block.length) return std::nullopt;
        certificates.push_back(std::move(certificate));
    }
}

std::optional<CUTF8String> wholeUtf8(const C_TEXT& text) {
    CUTF16String units;
    text.copyUTF16String(units);
    if (!isWholeText(units)) return std::nullopt;
    CUTF8String bytes;
    text.copyUTF8String(bytes);
    return bytes;
}
