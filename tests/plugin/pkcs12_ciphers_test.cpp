// The decryptions of Pkcs12Ciphers.cpp and the HMAC of Pkcs12Kdf.cpp against
// libcrypto's EVP calls: for every cipher, lengths around the block and
// paddings good and bad, the same result and the same bytes. The random
// side of it is fuzz/fuzz_pkcs12_ciphers.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include "Pkcs12Ciphers.h"
#include "Pkcs12Kdf.h"
#include "fixtures/Providers.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes randomBytes(size_t length) {
    Bytes bytes(length);
    if (length > 0) RAND_bytes(bytes.data(), static_cast<int>(length));
    return bytes;
}

// A decryption's result: ok false where it fails.
struct Decrypted {
    bool ok = false;
    Bytes plain;
};

Decrypted evpDecrypt(int nid, const Bytes& key, const Bytes& iv, const Bytes& in) {
    Decrypted r;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, OBJ_nid2sn(nid), nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    r.plain.resize(in.size() + EVP_MAX_BLOCK_LENGTH);
    int length = 0, last = 0;
    r.ok = cipher && context && EVP_DecryptInit_ex(context, cipher, nullptr, key.data(), iv.data()) &&
           EVP_DecryptUpdate(context, r.plain.data(), &length, in.data(), static_cast<int>(in.size())) &&
           EVP_DecryptFinal_ex(context, r.plain.data() + length, &last);
    r.plain.resize(r.ok ? static_cast<size_t>(length + last) : 0);
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
    ERR_clear_error();
    return r;
}

Decrypted ours(const pkcs12::BlockCipher& cipher, const Bytes& key, const Bytes& iv, const Bytes& in) {
    Decrypted r;
    r.plain.resize(in.size() + 1);
    size_t length = 0;
    r.ok = pkcs12::blockDecrypt(cipher, key.data(), iv.data(), in.data(), in.size(), r.plain.data(), length);
    r.plain.resize(r.ok ? length : 0);
    return r;
}

Bytes evpEncrypt(int nid, const Bytes& key, const Bytes& iv, const Bytes& plain) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, OBJ_nid2sn(nid), nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    Bytes out(plain.size() + EVP_MAX_BLOCK_LENGTH);
    int length = 0, last = 0;
    EXPECT_TRUE(cipher && context && EVP_EncryptInit_ex(context, cipher, nullptr, key.data(), iv.data()) &&
                EVP_EncryptUpdate(context, out.data(), &length, plain.data(), static_cast<int>(plain.size())) &&
                EVP_EncryptFinal_ex(context, out.data() + length, &last));
    out.resize(static_cast<size_t>(length + last));
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
    return out;
}

const int kCipherNids[] = {NID_aes_128_cbc, NID_aes_192_cbc, NID_aes_256_cbc, NID_des_ede3_cbc, NID_des_ede_cbc,
                           NID_rc2_cbc,     NID_rc2_64_cbc,  NID_rc2_40_cbc,  NID_rc4,          NID_rc4_40};

// Every plain-text length around the block, encrypted by libcrypto, comes
// back; then the same bytes changed (the last byte, any one byte, one byte
// cut off), and random cipher texts, decrypt as libcrypto decrypts them,
// padding refused or accepted alike.
TEST(Pkcs12Ciphers, SameAsLibcryptoForEveryCipher) {
    ASSERT_TRUE(fixtures::loadLegacyAlgorithms());
    for (const int nid : kCipherNids) {
        const pkcs12::BlockCipher* cipher = pkcs12::blockCipher(nid);
        ASSERT_NE(cipher, nullptr) << OBJ_nid2sn(nid);
        SCOPED_TRACE(OBJ_nid2sn(nid));
        const Bytes key = randomBytes(static_cast<size_t>(cipher->keyLength));
        const Bytes iv = randomBytes(16);
        for (size_t plainLength : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 1000}) {
            SCOPED_TRACE(plainLength);
            const Bytes plain = randomBytes(plainLength);
            const Bytes encrypted = evpEncrypt(nid, key, iv, plain);
            EXPECT_EQ(ours(*cipher, key, iv, encrypted).plain, plain);
            std::vector<Bytes> variants;
            if (!encrypted.empty()) {
                Bytes last = encrypted, first = encrypted, cut = encrypted;
                last.back() ^= 0x01;
                first.front() ^= 0x80;
                cut.pop_back();
                variants = {last, first, cut};
            }
            variants.push_back(randomBytes(plainLength));
            variants.push_back(randomBytes((plainLength + 15) / 16 * 16));
            for (const Bytes& in : variants) {
                const Decrypted expected = evpDecrypt(nid, key, iv, in);
                const Decrypted got = ours(*cipher, key, iv, in);
                EXPECT_EQ(got.ok, expected.ok) << in.size();
                EXPECT_EQ(got.plain, expected.plain) << in.size();
            }
        }
    }
}

// Every padding byte from 0 to 255 in the last place, the bytes before it
// all that value: only 1 to the block size is accepted, as libcrypto does.
TEST(Pkcs12Ciphers, PaddingAsLibcryptoJudgesIt) {
    for (const int nid : {NID_aes_256_cbc, NID_des_ede3_cbc}) {
        const pkcs12::BlockCipher* cipher = pkcs12::blockCipher(nid);
        ASSERT_NE(cipher, nullptr);
        const Bytes key = randomBytes(static_cast<size_t>(cipher->keyLength));
        const Bytes iv = randomBytes(16);
        for (int pad = 0; pad < 256; ++pad) {
            for (const bool evenBefore : {true, false}) {
                Bytes plain(static_cast<size_t>(2 * cipher->ivLength), static_cast<unsigned char>(pad));
                if (!evenBefore) plain[plain.size() - 2] ^= 0x01;
                // Encrypted without padding, so that the last block is this one.
                EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, OBJ_nid2sn(nid), nullptr);
                EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
                Bytes in(plain.size());
                int length = 0;
                ASSERT_TRUE(EVP_EncryptInit_ex(context, c, nullptr, key.data(), iv.data()) &&
                            EVP_CIPHER_CTX_set_padding(context, 0) &&
                            EVP_EncryptUpdate(context, in.data(), &length, plain.data(), static_cast<int>(plain.size())));
                EVP_CIPHER_CTX_free(context);
                EVP_CIPHER_free(c);
                const Decrypted expected = evpDecrypt(nid, key, iv, in);
                const Decrypted got = ours(*cipher, key, iv, in);
                EXPECT_EQ(got.ok, expected.ok) << OBJ_nid2sn(nid) << " pad " << pad << " " << evenBefore;
                EXPECT_EQ(got.plain, expected.plain) << OBJ_nid2sn(nid) << " pad " << pad;
            }
        }
    }
}

TEST(Pkcs12Ciphers, OnlyTheTableIsDecryptedHere) {
    for (const int nid : {NID_des_cbc, NID_camellia_256_cbc, NID_aes_256_gcm, NID_aes_256_ecb, NID_undef})
        EXPECT_EQ(pkcs12::blockCipher(nid), nullptr) << nid;
}

// The MAC's HMAC for the five digests, keys shorter and longer than the
// block, data from empty to several blocks; another digest is left to
// libcrypto.
TEST(Pkcs12Hmac, SameAsLibcryptosHmac) {
    for (const EVP_MD* digest : {EVP_sha1(), EVP_sha224(), EVP_sha256(), EVP_sha384(), EVP_sha512()}) {
        SCOPED_TRACE(EVP_MD_get0_name(digest));
        for (size_t keyLength : {0, 1, 20, 64, 65, 128, 129, 300}) {
            for (size_t dataLength : {0, 1, 55, 56, 64, 111, 112, 128, 1000}) {
                // A key of length 0 still has an address: libcrypto refuses none.
                Bytes key = randomBytes(keyLength + 1);
                key.pop_back();
                const Bytes data = randomBytes(dataLength);
                unsigned char expected[EVP_MAX_MD_SIZE], got[EVP_MAX_MD_SIZE];
                unsigned int expectedLength = 0, gotLength = 0;
                ASSERT_NE(HMAC(digest, key.data(), static_cast<int>(keyLength), data.data(), dataLength, expected,
                               &expectedLength),
                          nullptr);
                ASSERT_EQ(pkcs12::hmac(digest, key.data(), keyLength, data.data(), dataLength, got, gotLength), 1);
                EXPECT_EQ(Bytes(got, got + gotLength), Bytes(expected, expected + expectedLength))
                    << keyLength << " " << dataLength;
            }
        }
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (const EVP_MD* other : {EVP_md5(), EVP_sha512_256(), EVP_sha3_256()})
        EXPECT_EQ(pkcs12::hmac(other, reinterpret_cast<const unsigned char*>("k"), 1, nullptr, 0, out, length), -1);
}

}  // namespace
