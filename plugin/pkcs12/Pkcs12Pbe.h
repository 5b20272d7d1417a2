// The MAC check and the password-based decryption of a container, as
// PKCS12_parse checks the MAC and libcrypto's PKCS12_verify_mac,
// EVP_PBE_CipherInit and PKCS12_pbe_crypt make them: every derivation from
// the password starts here, after the plan (Pkcs12Admission.h) has admitted
// it. The parameters are read with libcrypto's templates; the
// derivations (Pkcs12Kdf.h), the HMAC and the common ciphers
// (Pkcs12Ciphers.h) run on its lower-level functions, so that nothing is
// fetched. Any form not read here (scrypt, a GOST MAC, another cipher or
// digest) goes to libcrypto's functions, with the legacy provider loaded.
#pragma once

#include <cstddef>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include "Pkcs12Framing.h"
#include "Pkcs12Outcome.h"

namespace pkcs12 {

// The MAC as PKCS12_parse checks it, once the plan has admitted it; the
// password the library then decrypts with (null for an empty one where the
// MAC says so). Refused (WrongPassword) where it does not match. A container
// without a MAC opens with the password given.
Outcome checkMac(PKCS12* p12, const Located& container, const char* password, const char*& decryptWith);

// As PKCS12_verify_mac, given the contents of the container's data-typed
// authenticated safes (what the MAC covers; as locateAuthSafes finds them).
int verifyMac(PKCS12* p12, const unsigned char* authSafes, size_t length, const char* password, int passwordLength);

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
// Refused (NotDecrypted) where libcrypto's fails.
Outcome pbeDecrypt(const X509_ALGOR* algorithm, const char* password, const ASN1_OCTET_STRING* in, PlainText& plain);

// The decryption of a PBE whose cipher Pkcs12Ciphers.h decrypts and whose
// derivation runs here, as PKCS12_pbe_crypt decrypts: Done (out, with room
// for length bytes, holds outLength), Refused where libcrypto fails,
// ToLibrary for another PBE (pbeCipherInit and libcrypto's ciphers).
Outcome pbeDecryptOnBlocks(const X509_ALGOR* algorithm, const char* password, int passwordLength,
                           const unsigned char* in, size_t length, unsigned char* out, size_t& outLength);

// As EVP_PBE_CipherInit with the algorithm's object and parameter.
int pbeCipherInit(const X509_ALGOR* algorithm, const char* password, int passwordLength, EVP_CIPHER_CTX* context,
                  int encrypt);

}  // namespace pkcs12
