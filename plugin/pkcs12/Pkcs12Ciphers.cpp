// The low-level cipher functions are deprecated in OpenSSL 3.0, and still
// its own code.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "Pkcs12Ciphers.h"

#include <climits>
#include <cstring>

#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/obj_mac.h>
#include <openssl/rc2.h>
#include <openssl/rc4.h>

namespace pkcs12 {
namespace {

constexpr BlockCipher kCiphers[] = {
    {NID_aes_128_cbc, 16, 16, 0, true},
    {NID_aes_192_cbc, 24, 16, 0, true},
    {NID_aes_256_cbc, 32, 16, 0, true},
    {NID_des_ede3_cbc, 24, 8, 0, true},
    {NID_des_ede_cbc, 16, 8, 0, false},
    {NID_rc2_cbc, 16, 8, 128, false},
    {NID_rc2_64_cbc, 8, 8, 64, false},
    {NID_rc2_40_cbc, 5, 8, 40, false},
    {NID_rc4, 16, 0, 0, false},
    {NID_rc4_40, 5, 0, 0, false},
};

// A key schedule and a copy of the IV (the CBC functions advance it), both
// wiped when they go.
template <class Schedule>
struct Keyed {
    Schedule schedule;
    unsigned char iv[16] = {};
    Keyed() = default;
    Keyed(const Keyed&) = delete;
    Keyed& operator=(const Keyed&) = delete;
    ~Keyed() { OPENSSL_cleanse(this, sizeof *this); }
};

// Triple DES: the three keys (the functions take them writable) and their
// schedules.
struct TripleDes {
    DES_cblock keys[3];
    DES_key_schedule schedules[3];
};

// Triple DES keyed from a cipher's key bytes: two-key triple DES is K1, K2,
// K1. The keys' parity is not checked: libcrypto's provider does not check
// it either.
void setTripleDes(Keyed<TripleDes>& k, const BlockCipher& cipher, const unsigned char* key, const unsigned char* iv) {
    std::memcpy(k.iv, iv, 8);
    std::memcpy(k.schedule.keys, key, static_cast<size_t>(cipher.keyLength));
    if (cipher.nid == NID_des_ede_cbc) std::memcpy(k.schedule.keys[2], k.schedule.keys[0], sizeof(DES_cblock));
    for (int n = 0; n < 3; ++n) DES_set_key_unchecked(&k.schedule.keys[n], &k.schedule.schedules[n]);
}

// The padding as libcrypto's provider removes it: the last byte n from 1 to
// the block size, and the last n bytes all n.
bool unpad(const unsigned char* out, size_t length, size_t block, size_t& outLength) {
    const unsigned char n = out[length - 1];
    if (n == 0 || n > block) return false;
    for (size_t k = length - n; k < length; ++k)
        if (out[k] != n) return false;
    outLength = length - n;
    return true;
}

}  // namespace

const BlockCipher* blockCipher(int nid) {
    for (const BlockCipher& cipher : kCiphers)
        if (cipher.nid == nid) return &cipher;
    return nullptr;
}

bool blockDecrypt(const BlockCipher& cipher, const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                  size_t length, unsigned char* out, size_t& outLength) {
    // An ASN.1 string's length: never more than INT_MAX, which the CBC
    // functions' long holds everywhere.
    if (length > static_cast<size_t>(INT_MAX)) return false;
    if (cipher.ivLength == 0) {
        Keyed<RC4_KEY> k;
        RC4_set_key(&k.schedule, cipher.keyLength, key);
        if (length > 0) RC4(&k.schedule, length, in, out);
        outLength = length;
        return true;
    }
    const size_t block = static_cast<size_t>(cipher.ivLength);
    if (length == 0 || length % block != 0) return false;
    switch (cipher.nid) {
        case NID_aes_128_cbc:
        case NID_aes_192_cbc:
        case NID_aes_256_cbc: {
            Keyed<AES_KEY> k;
            std::memcpy(k.iv, iv, block);
            if (AES_set_decrypt_key(key, cipher.keyLength * 8, &k.schedule) != 0) return false;
            AES_cbc_encrypt(in, out, length, &k.schedule, k.iv, AES_DECRYPT);
            break;
        }
        case NID_des_ede3_cbc:
        case NID_des_ede_cbc: {
            Keyed<TripleDes> k;
            setTripleDes(k, cipher, key, iv);
            DES_ede3_cbc_encrypt(in, out, static_cast<long>(length), &k.schedule.schedules[0],
                                 &k.schedule.schedules[1], &k.schedule.schedules[2],
                                 reinterpret_cast<DES_cblock*>(k.iv), DES_DECRYPT);
            break;
        }
        default: {
            Keyed<RC2_KEY> k;
            std::memcpy(k.iv, iv, block);
            RC2_set_key(&k.schedule, cipher.keyLength, key, cipher.effectiveBits);
            RC2_cbc_encrypt(in, out, static_cast<long>(length), &k.schedule, k.iv, RC2_DECRYPT);
            break;
        }
    }
    return unpad(out, length, block, outLength);
}

bool blockEncrypt(const BlockCipher& cipher, const unsigned char* key, const unsigned char* iv,
                  const unsigned char* in, size_t length, unsigned char* out, size_t& outLength) {
    if (length > static_cast<size_t>(INT_MAX) - 16 || cipher.ivLength == 0) return false;
    const size_t block = static_cast<size_t>(cipher.ivLength);
    // PKCS#7 padding: n bytes of n, a whole block when the length is whole blocks.
    const size_t padded = (length / block + 1) * block;
    if (length > 0) std::memmove(out, in, length);
    std::memset(out + length, static_cast<int>(padded - length), padded - length);
    switch (cipher.nid) {
        case NID_aes_256_cbc: {
            Keyed<AES_KEY> k;
            std::memcpy(k.iv, iv, block);
            if (AES_set_encrypt_key(key, cipher.keyLength * 8, &k.schedule) != 0) return false;
            AES_cbc_encrypt(out, out, padded, &k.schedule, k.iv, AES_ENCRYPT);
            break;
        }
        case NID_des_ede3_cbc: {
            Keyed<TripleDes> k;
            setTripleDes(k, cipher, key, iv);
            DES_ede3_cbc_encrypt(out, out, static_cast<long>(padded), &k.schedule.schedules[0],
                                 &k.schedule.schedules[1], &k.schedule.schedules[2],
                                 reinterpret_cast<DES_cblock*>(k.iv), DES_ENCRYPT);
            break;
        }
        default: return false;
    }
    outLength = padded;
    return true;
}

}  // namespace pkcs12
