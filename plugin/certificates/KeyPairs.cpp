#include "KeyPairs.h"

#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include "CertificateLimits.h"

namespace {

using EcKeyOwner = std::unique_ptr<EC_KEY, OpenSSLDeleter<EC_KEY_free>>;

PkeyOwner rsaKeyPair(int32_t bits) {
    BignumOwner exponent(BN_new());
    if (!exponent || !BN_set_word(exponent.get(), RSA_F4)) return nullptr;
    // OpenSSL generates keys it will later refuse to use, and a very large
    // one takes hours; such sizes fail here like any refused size.
    static_assert(pwfacts::kMaxKeyBits == OPENSSL_RSA_MAX_MODULUS_BITS);
    if (bits > OPENSSL_RSA_MAX_MODULUS_BITS) return nullptr;
    RsaOwner keyPair(RSA_new());
    if (!keyPair || !RSA_generate_key_ex(keyPair.get(), bits, exponent.get(), nullptr)) return nullptr;
    PkeyOwner key(EVP_PKEY_new());
    if (!key || !EVP_PKEY_assign(key.get(), EVP_PKEY_RSA, keyPair.get())) return nullptr;
    keyPair.release();  // the key object owns it now
    return key;
}

PkeyOwner ecKeyPair(int curve) {
    EcKeyOwner keyPair(EC_KEY_new_by_curve_name(curve));
    if (!keyPair) return nullptr;
    // A named curve, as clients require (RFC 5480); explicit parameters are
    // refused by strict verifiers.
    EC_KEY_set_asn1_flag(keyPair.get(), OPENSSL_EC_NAMED_CURVE);
    EC_KEY_set_conv_form(keyPair.get(), POINT_CONVERSION_UNCOMPRESSED);
    if (!EC_KEY_generate_key(keyPair.get())) return nullptr;
    PkeyOwner key(EVP_PKEY_new());
    if (!key || !EVP_PKEY_assign(key.get(), EVP_PKEY_EC, keyPair.get())) return nullptr;
    keyPair.release();
    return key;
}

}  // namespace

PkeyOwner generateKeyPair(const pwfacts::KeyKind& kind) {
    switch (kind.algorithm) {
        case pwfacts::KeyAlgorithm::Rsa: return rsaKeyPair(kind.bits);
        case pwfacts::KeyAlgorithm::P256: return ecKeyPair(NID_X9_62_prime256v1);
        case pwfacts::KeyAlgorithm::P384: return ecKeyPair(NID_secp384r1);
    }
    return nullptr;
}
