// The MAC check and the password-based decryption of a container, as
// PKCS12_parse checks the MAC and libcrypto's PKCS12_verify_mac,
// EVP_PBE_CipherInit and PKCS12_pbe_crypt make them: every derivation from
// the password starts here, after the plan (Pkcs12Admission.h) has admitted
// it. The parameters are read with libcrypto's templates; the
// derivations (Pkcs12Kdf.h), the HMAC and the common ciphers
// (Pkcs12Ciphers.h) run on its lower-level functions, so that nothing is
// fetched. Any form not read here (scrypt, a GOST MAC, another cipher or
// digest) goes to libcrypto's functions, with the legacy provider loaded.
//
// The MAC key and a PBE's key and IV can also be read first and derived
// later (MacKey, BlockPbe), so that the derivations of several of them run
// in one deriveAll (KeysAhead).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include "OpenSSLOwners.h"
#include "Pkcs12Admission.h"
#include "Pkcs12Framing.h"
#include "Pkcs12Kdf.h"
#include "Pkcs12Outcome.h"

namespace pkcs12 {

struct BlockCipher;
class KeysAhead;

// The MAC as PKCS12_parse checks it, once the plan has admitted it; the
// password the library then decrypts with (null for an empty one where the
// MAC says so). Refused (WrongPassword) where it does not match. A container
// without a MAC opens with the password given. ahead: keys derived already,
// if any.
Outcome checkMac(PKCS12* p12, const Located& container, const char* password, const char*& decryptWith,
                 const KeysAhead* ahead = nullptr);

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

    // Done: read; ToLibrary where verifyMac leaves the MAC to libcrypto (no
    // MAC, a digest not derived here).
    Outcome read(const PKCS12* p12, const char* password, int passwordLength);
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

// As PKCS12_verify_mac, given the contents of the container's data-typed
// authenticated safes (what the MAC covers; as locateAuthSafes finds them).
// derived: the MAC key, when it was derived already (MacKey::matches).
int verifyMac(PKCS12* p12, const unsigned char* authSafes, size_t length, const char* password, int passwordLength,
              const MacKey* derived = nullptr);

// A PBE whose cipher Pkcs12Ciphers.h decrypts and whose derivations run
// here, its parameters read as pbeDecryptOnBlocks reads them; its key and
// IV are derived by deriveAll (derivations(), then derived()).
class BlockPbe {
public:
    BlockPbe() = default;
    BlockPbe(const BlockPbe&) = delete;
    BlockPbe& operator=(const BlockPbe&) = delete;

    // Done: read; Refused where libcrypto fails on the parameters; ToLibrary
    // for another PBE (pbeCipherInit and libcrypto's ciphers).
    Outcome read(const X509_ALGOR* algorithm, const char* password, int passwordLength);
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
    OpenSSLOwner<PBEPARAM, PBEPARAM_free> pbe_;
    OpenSSLOwner<PBKDF2PARAM, PBKDF2PARAM_free> kdf_;
};

// The keys of one container derived before its MAC is checked: the MAC key
// together with the keys of the password-based encryptions the container
// shows before anything is decrypted (its encrypted safes' and a shrouded
// key's in a plain safe), their chains of compressions in lock step
// (deriveAll), where the MAC key and at least one of them are derived on
// libcrypto's block functions. A chain waits on its own last compression;
// two or three side by side take little more time than one. checkMac and
// pbeDecrypt take a key from here when its parameters and password are
// those it was derived for, and derive it themselves otherwise.
class KeysAhead {
public:
    // The most encryptions derived ahead: past three chains the processor
    // gains nothing more, and each one held costs memory.
    static constexpr size_t kMostEncryptions = 8;

    KeysAhead();
    KeysAhead(const KeysAhead&) = delete;
    KeysAhead& operator=(const KeysAhead&) = delete;
    ~KeysAhead();

    // Derives p12's MAC key and the keys of the first kMostEncryptions of
    // encryptions, with password (zero-terminated, and kept until this is
    // destroyed); nothing when the MAC or all of the encryptions are left
    // to libcrypto. False: nothing was derived.
    bool derive(const PKCS12* p12, const char* password, const X509_ALGOR* const* encryptions, size_t count);
    // The key of p12's MAC, or of algorithm, under password, when it was
    // derived here; null otherwise.
    const MacKey* macKey(const PKCS12* p12, const char* password) const;
    const BlockPbe* encryptionKey(const X509_ALGOR* algorithm, const char* password) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
};

// Where the plan shows them before anything is decrypted, the MAC key and
// the keys of the encrypted safes and of the key in sight derived together,
// into ahead, with password (a MAC and a password that is not empty: then
// the MAC's is the only try and the safes are decrypted with the same
// password). The key in sight is counted in plan.aheadWork where it was not
// known to be the first, and left out where the limits would not admit it.
void deriveAhead(const PKCS12* p12, const char* password, Plan& plan, KeysAhead& ahead);

// A decrypted plain text, wiped when given back.
class PlainText {
public:
    PlainText() = default;
    PlainText(PlainText&& other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr)), length_(other.length_), size_(other.size_) {}
    PlainText& operator=(PlainText&&) = delete;
    ~PlainText() { OPENSSL_clear_free(bytes_, size_); }
    // Room for size bytes; false when there is none.
    bool reserve(size_t size) {
        bytes_ = static_cast<unsigned char*>(OPENSSL_malloc(size));
        size_ = bytes_ ? size : 0;
        return bytes_ != nullptr;
    }
    // Takes bytes that libcrypto allocated.
    void adopt(unsigned char* bytes, int length) {
        OPENSSL_clear_free(bytes_, size_);
        bytes_ = bytes;
        length_ = length;
        size_ = static_cast<size_t>(length);
    }
    unsigned char* room() { return bytes_; }
    void setLength(int length) { length_ = length; }
    const unsigned char* bytes() const { return bytes_; }
    size_t length() const { return static_cast<size_t>(length_); }

private:
    unsigned char* bytes_ = nullptr;
    int length_ = 0;
    size_t size_ = 0;
};

// PKCS12_pbe_crypt's decryption of in under algorithm (PKCS#12 PBE, PKCS#5
// v1 or PBES2), into plain, once the plan has admitted its derivation:
// Refused (NotDecrypted) where libcrypto's fails. ahead: keys derived
// already, if any.
Outcome pbeDecrypt(const X509_ALGOR* algorithm, const char* password, const ASN1_OCTET_STRING* in, PlainText& plain,
                   const KeysAhead* ahead = nullptr);

// The decryption of a PBE whose cipher Pkcs12Ciphers.h decrypts and whose
// derivation runs here, as PKCS12_pbe_crypt decrypts: Done (out, with room
// for length bytes, holds outLength), Refused where libcrypto fails,
// ToLibrary for another PBE (pbeCipherInit and libcrypto's ciphers).
// derived: its key and IV, when they were derived already.
Outcome pbeDecryptOnBlocks(const X509_ALGOR* algorithm, const char* password, int passwordLength,
                           const unsigned char* in, size_t length, unsigned char* out, size_t& outLength,
                           const BlockPbe* derived = nullptr);

// As EVP_PBE_CipherInit with the algorithm's object and parameter.
int pbeCipherInit(const X509_ALGOR* algorithm, const char* password, int passwordLength, EVP_CIPHER_CTX* context,
                  int encrypt);

}  // namespace pkcs12
