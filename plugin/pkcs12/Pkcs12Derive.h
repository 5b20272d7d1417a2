// The key derivations of P12_TO_PEM, one function each: the MAC check, and
// the key and IV of a password-based encryption (an encrypted safe or a
// shrouded key). Everything that derives from the password goes through
// here, after the limits of Pkcs12Work.h have admitted it; the derivations
// themselves run on libcrypto's block functions (Pkcs12Pbe.h).
#pragma once

#include <cstddef>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace pkcs12 {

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

// PKCS12_verify_mac: the MAC key derived from password (null: none at all)
// and the MAC over the authenticated safes compared. authSafes: the
// contents of the container's data-typed authenticated safes, what the MAC
// covers (as locateAuthSafes finds them in the container's bytes).
bool macMatches(PKCS12* p12, const unsigned char* authSafes, size_t length, const char* password);

// PKCS12_pbe_crypt's decryption of in under algorithm (PKCS#12 PBE, PKCS#5
// v1 or PBES2), into plain.
bool pbeDecrypt(const X509_ALGOR* algorithm, const char* password, const ASN1_OCTET_STRING* in, PlainText& plain);

}  // namespace pkcs12
