/*
 * Checks a container's MAC and decrypts its password-based encryptions, with keys derived ahead
 * where they fit. KeysAhead::derive gathers the MAC's derivation and the encryptions' into one
 * array, runs them together through deriveAll and keeps the results beside the password and
 * algorithms they belong to. macMatches and pbeDecrypt look a key up there and pass null on when
 * none matches, so that it is derived on the spot. pbeDecrypt tries the block functions first and
 * an EVP cipher context after them.
 */
#include "Pkcs12Derive.h"

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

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
        // PBES2 keeps its cipher inside its parameters, so the scheme's identifier alone cannot
        // name it. Parameters that do not unpack give null, which sends pbeDecrypt to
        // PKCS12_pbe_crypt.
        std::unique_ptr<PBE2PARAM, OpenSSLDeleter<PBE2PARAM_free>> pbe2(
            static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter)));
        return pbe2 && pbe2->encryption ? EVP_get_cipherbyobj(pbe2->encryption->algorithm) : nullptr;
    }
    int cipherNid = NID_undef;
    if (!EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, &cipherNid, nullptr, nullptr) || cipherNid == NID_undef) return nullptr;
    return EVP_get_cipherbynid(cipherNid);
}

}  // namespace

// Each key with what it was derived from: the MAC's parameters are the
// container's, an encryption's its algorithm identifier and parameters.
struct KeysAhead::Keys {
    const char* password = nullptr;
    MacKey mac;
    struct Encryption {
        std::unique_ptr<X509_ALGOR, OpenSSLDeleter<X509_ALGOR_free>> algorithm;
        BlockPbe keys;
    };
    // Held by pointer so that an entry keeps its address when the vector grows: encryptionKey
    // hands out pointers into the entries.
    std::vector<std::unique_ptr<Encryption>> encryptions;
};

KeysAhead::KeysAhead() = default;
KeysAhead::~KeysAhead() = default;

bool KeysAhead::derive(const PKCS12* p12, const char* password, const X509_ALGOR* const* encryptions, size_t count) {
    keys_.reset();
    auto keys = std::make_unique<Keys>();
    keys->password = password;
    if (password == nullptr || !keys->mac.read(p12, password, -1) || keys->mac.size() == 0) return false;
    std::vector<Derivation> all{keys->mac.derivation()};
    // The limit counts the encryptions kept, not those looked at: with ten given and the first
    // three skipped, the other seven are all derived.
    for (size_t k = 0; k < count && keys->encryptions.size() < kMostEncryptions; ++k) {
        auto one = std::make_unique<Keys::Encryption>();
        if (one->keys.read(encryptions[k], password, static_cast<int>(std::strlen(password))) != 1) continue;
        one->algorithm.reset(X509_ALGOR_dup(encryptions[k]));
        if (!one->algorithm) continue;
        // Two encryptions with two derivations each fill places 1 to 4, behind the MAC's at 0. The
        // write-back below walks the same order, and results would reach the wrong owner if only
        // one of the two changed.
        all.insert(all.end(), one->keys.derivations(), one->keys.derivations() + one->keys.derivationCount());
        keys->encryptions.push_back(std::move(one));
    }
    if (keys->encryptions.empty()) return false;
    deriveAll(all.data(), all.size());
    // The results back to their owners (the outputs were written in place).
    const Derivation* result = all.data();
    keys->mac.derivation().result = (result++)->result;
    for (auto& one : keys->encryptions)
        for (size_t k = 0; k < one->keys.derivationCount(); ++k) one->keys.derivations()[k].result = (result++)->result;
    keys_ = std::move(keys);
    return true;
}

namespace {

bool samePassword(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

}  // namespace

const MacKey* KeysAhead::macKey(const PKCS12* p12, const char* password) const {
    if (!keys_ || !samePassword(keys_->password, password) || !keys_->mac.matches(p12)) return nullptr;
    return &keys_->mac;
}

const BlockPbe* KeysAhead::encryptionKey(const X509_ALGOR* algorithm, const char* password) const {
    if (!keys_ || !samePassword(keys_->password, password)) return nullptr;
    // An entry that is not derived is passed over, and the caller gets null. The comparison covers
    // the parameters too, so the same scheme with another salt does not match.
    for (const auto& one : keys_->encryptions)
        if (one->keys.derived() && X509_ALGOR_cmp(one->algorithm.get(), algorithm) == 0) return &one->keys;
    return nullptr;
}

bool macMatches(PKCS12* p12, const unsigned char* authSafes, size_t length, const char* password,
                const KeysAhead* ahead) {
    const MacKey* derived = ahead ? ahead->macKey(p12, password) : nullptr;
    return verifyMac(p12, authSafes, length, password, password ? -1 : 0, derived) == 1;
}

// Into room taken before the key is derived: the container's decoded copy
// has just been freed, and the plain text takes its place instead of the
// small allocations of the derivation taking it first (they would leave it
// too small, and the heap would grow by another container's size). Ciphers
// that carry a MAC go to PKCS12_pbe_crypt itself.
bool pbeDecrypt(const X509_ALGOR* algorithm, const char* password, const ASN1_OCTET_STRING* in, PlainText& plain,
                const KeysAhead* ahead) {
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
    const BlockPbe* derived = ahead ? ahead->encryptionKey(algorithm, password) : nullptr;
    const int onBlocks = pbeDecryptOnBlocks(algorithm, password, -1, in->data, static_cast<size_t>(in->length),
                                            plain.room(), decrypted, derived);
    // Zero or more settles the matter, and only 1 is success; a negative answer leaves the
    // decryption to the EVP route below. The length is set on failure too, so callers must go by
    // the return value.
    if (onBlocks >= 0) {
        plain.setLength(static_cast<int>(decrypted));
        return onBlocks == 1;
    }
    CipherContextOwner context(EVP_CIPHER_CTX_new());
    if (!context || !pbeCipherInit(algorithm, password, -1, context.get(), 0))
        return false;
    // The room was sized before this context existed, so the cipher it was really given is checked
    // before anything is written.
    if (EVP_CIPHER_CTX_get_block_size(context.get()) > EVP_MAX_BLOCK_LENGTH ||
        (EVP_CIPHER_get_flags(EVP_CIPHER_CTX_get0_cipher(context.get())) & EVP_CIPH_FLAG_CIPHER_WITH_MAC) != 0)
        return false;
    int length = 0, last = 0;
    // The final step writes behind the update's output and drops the padding. With triple DES, 24
    // bytes that end in 3 of padding give 16 from the update and 5 from the final, 21 in all.
    if (!EVP_CipherUpdate(context.get(), plain.room(), &length, in->data, in->length) ||
        !EVP_CipherFinal_ex(context.get(), plain.room() + length, &last))
        return false;
    plain.setLength(length + last);
    return true;
}

}  // namespace pkcs12
