#include "Pkcs12Derive.h"

#include <climits>
#include <memory>

#include <openssl/evp.h>
#include <openssl/objects.h>

#include "OpenSSLOwners.h"
#include "Pkcs12Pbe.h"
#include "Providers.h"

namespace pkcs12 {
namespace {

using CipherContextOwner = std::unique_ptr<EVP_CIPHER_CTX, OpenSSLDeleter<EVP_CIPHER_CTX_free>>;

// The cipher a password-based encryption names, where the library knows it.
const EVP_CIPHER* cipherOf(const X509_ALGOR* algorithm) {
    const int nid = OBJ_obj2nid(algorithm->algorithm);
    if (nid == NID_pbes2) {
        std::unique_ptr<PBE2PARAM, OpenSSLDeleter<PBE2PARAM_free>> pbe2(
            static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter)));
        return pbe2 && pbe2->encryption ? EVP_get_cipherbyobj(pbe2->encryption->algorithm) : nullptr;
    }
    int cipherNid = NID_undef;
    if (!EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, &cipherNid, nullptr, nullptr) || cipherNid == NID_undef) return nullptr;
    return EVP_get_cipherbynid(cipherNid);
}

}  // namespace

bool macMatches(PKCS12* p12, const unsigned char* authSafes, size_t length, const char* password) {
    return verifyMac(p12, authSafes, length, password, password ? -1 : 0) == 1;
}

// Into room taken before the key is derived: the container's decoded copy
// has just been freed, and the plain text takes its place instead of the
// small allocations of the derivation taking it first (they would leave it
// too small, and the heap would grow by another container's size). Ciphers
// that carry a MAC go to PKCS12_pbe_crypt itself.
bool pbeDecrypt(const X509_ALGOR* algorithm, const char* password, const ASN1_OCTET_STRING* in, PlainText& plain) {
    const EVP_CIPHER* cipher = cipherOf(algorithm);
    if (cipher == nullptr || (EVP_CIPHER_get_flags(cipher) & EVP_CIPH_FLAG_CIPHER_WITH_MAC) != 0 ||
        in->length > INT_MAX - EVP_MAX_BLOCK_LENGTH) {
        loadLegacyProvider();
        unsigned char* out = nullptr;
        int outLength = 0;
        if (!PKCS12_pbe_crypt(algorithm, password, -1, in->data, in->length, &out, &outLength, 0)) return false;
        plain.adopt(out, outLength);
        return true;
    }
    if (!plain.reserve(static_cast<size_t>(in->length) + EVP_MAX_BLOCK_LENGTH)) return false;
    size_t decrypted = 0;
    const int onBlocks = pbeDecryptOnBlocks(algorithm, password, -1, in->data, static_cast<size_t>(in->length),
                                            plain.room(), decrypted);
    if (onBlocks >= 0) {
        plain.setLength(static_cast<int>(decrypted));
        return onBlocks == 1;
    }
    CipherContextOwner context(EVP_CIPHER_CTX_new());
    if (!context || !pbeCipherInit(algorithm, password, -1, context.get(), 0))
        return false;
    if (EVP_CIPHER_CTX_get_block_size(context.get()) > EVP_MAX_BLOCK_LENGTH ||
        (EVP_CIPHER_get_flags(EVP_CIPHER_CTX_get0_cipher(context.get())) & EVP_CIPH_FLAG_CIPHER_WITH_MAC) != 0)
        return false;
    int length = 0, last = 0;
    if (!EVP_CipherUpdate(context.get(), plain.room(), &length, in->data, in->length) ||
        !EVP_CipherFinal_ex(context.get(), plain.room() + length, &last))
        return false;
    plain.setLength(length + last);
    return true;
}

}  // namespace pkcs12
