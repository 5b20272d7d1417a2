// The MAC check and the password-based decryption of a container, as
// libcrypto's PKCS12_verify_mac, EVP_PBE_CipherInit and PKCS12_pbe_crypt
// make them. The parameters are read with libcrypto's templates; the
// derivations (Pkcs12Kdf.h), the HMAC and the common ciphers
// (Pkcs12Ciphers.h) run on its lower-level functions, so that nothing is
// fetched. Any form not read here (scrypt, a GOST MAC, another cipher or
// digest) goes to libcrypto's functions, with the legacy provider loaded.
//
// The MAC key and a PBE's key and IV can also be read first and derived
// later (MacKey, BlockPbe), so that the derivations of several of them run
// in one deriveAll.
#pragma once

#include <cstddef>
#include <string>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include "OpenSSLOwners.h"
#include "Pkcs12Kdf.h"

namespace pkcs12 {

struct BlockCipher;

// Key and IV material, wiped when it goes.
struct KeyMaterial {
    unsigned char key[EVP_MAX_KEY_LENGTH] = {};
    unsigned char iv[EVP_MAX_IV_LENGTH] = {};
    KeyMaterial() = default;
    KeyMaterial(const KeyMaterial&) = delete;
    KeyMaterial& operator=(const KeyMaterial&) = delete;
    ~KeyMaterial() {
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(iv, sizeof iv);
    }
};

// A container's MAC key, its parameters read as verifyMac reads them, to be
// derived by deriveAll (derivation(), then derived()).
class MacKey {
public:
    MacKey() = default;
    MacKey(const MacKey&) = delete;
    MacKey& operator=(const MacKey&) = delete;
    ~MacKey() { OPENSSL_cleanse(key_, sizeof key_); }

    // False where verifyMac leaves the MAC to libcrypto (no MAC, a digest
    // not derived here).
    bool read(const PKCS12* p12, const char* password, int passwordLength);
    Derivation& derivation() { return derivation_; }
    // After deriveAll: whether the key is there.
    bool derived() const { return derivation_.result == 1; }
    // Whether the key is the one of p12's MAC (its digest, salt and count).
    bool matches(const PKCS12* p12) const;

    const EVP_MD* digest() const { return derivation_.digest; }
    const unsigned char* key() const { return key_; }
    size_t size() const { return static_cast<size_t>(derivation_.length); }

private:
    unsigned char key_[EVP_MAX_MD_SIZE] = {};
    Derivation derivation_{Derivation::Kind::Pkcs12, nullptr, 0, nullptr, 0, PKCS12_MAC_ID, 1, nullptr, 0, key_};
    std::string salt_;
};

// A PBE whose cipher Pkcs12Ciphers.h decrypts and whose derivations run
// here, its parameters read as pbeDecryptOnBlocks reads them; its key and
// IV are derived by deriveAll (derivations(), then derived()).
class BlockPbe {
public:
    BlockPbe() = default;
    BlockPbe(const BlockPbe&) = delete;
    BlockPbe& operator=(const BlockPbe&) = delete;

    // 1 read; 0 the parameters fail where libcrypto fails; -1 another PBE
    // (for pbeCipherInit and libcrypto's ciphers).
    int read(const X509_ALGOR* algorithm, const char* password, int passwordLength);
    Derivation* derivations() { return derivations_; }
    size_t derivationCount() const { return count_; }
    bool derived() const;
    // Once derived: as pbeDecryptOnBlocks decrypts.
    bool decrypt(const unsigned char* in, size_t length, unsigned char* out, size_t& outLength) const;

private:
    const BlockCipher* cipher_ = nullptr;
    KeyMaterial m_;
    Derivation derivations_[2]{};
    size_t count_ = 0;
    // What the derivations read their salt from.
    std::unique_ptr<PBEPARAM, OpenSSLDeleter<PBEPARAM_free>> pbe_;
    std::unique_ptr<PBKDF2PARAM, OpenSSLDeleter<PBKDF2PARAM_free>> kdf_;
};

// As PKCS12_verify_mac, given the contents of the container's data-typed
// authenticated safes (what the MAC covers; as locateAuthSafes finds them).
// derived: the MAC key, when it was derived already (MacKey::matches).
int verifyMac(PKCS12* p12, const unsigned char* authSafes, size_t length, const char* password, int passwordLength,
              const MacKey* derived = nullptr);

// The decryption of a PBE whose cipher Pkcs12Ciphers.h decrypts and whose
// derivation runs here, as PKCS12_pbe_crypt decrypts: 1 done (out, with room
// for length bytes, holds outLength), 0 failed where libcrypto fails, -1
// another PBE, for pbeCipherInit and libcrypto's ciphers. derived: its key
// and IV, when they were derived already.
int pbeDecryptOnBlocks(const X509_ALGOR* algorithm, const char* password, int passwordLength,
                       const unsigned char* in, size_t length, unsigned char* out, size_t& outLength,
                       const BlockPbe* derived = nullptr);

// As EVP_PBE_CipherInit with the algorithm's object and parameter.
int pbeCipherInit(const X509_ALGOR* algorithm, const char* password, int passwordLength, EVP_CIPHER_CTX* context,
                  int encrypt);

}  // namespace pkcs12
