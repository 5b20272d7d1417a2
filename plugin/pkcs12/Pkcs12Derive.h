// The key derivations of P12_TO_PEM, one function each: the MAC check, and
// the key and IV of a password-based encryption (an encrypted safe or a
// shrouded key). Everything that derives from the password goes through
// here, after the limits of Pkcs12Work.h have admitted it; the derivations
// themselves run on libcrypto's block functions (Pkcs12Pbe.h).
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace pkcs12 {

class MacKey;
class BlockPbe;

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

// The keys of one container derived before its MAC is checked: the MAC key
// together with the keys of the password-based encryptions the container
// shows before anything is decrypted (its encrypted safes' and a shrouded
// key's in a plain safe), their chains of compressions in lock step
// (deriveAll), where the MAC key and at least one of them are derived on
// libcrypto's block functions. A chain waits on its own last compression;
// two or three side by side take little more time than one. macMatches and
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

// PKCS12_verify_mac: the MAC key derived from password (null: none at all)
// and the MAC over the authenticated safes compared. authSafes: the
// contents of the container's data-typed authenticated safes, what the MAC
// covers (as locateAuthSafes finds them in the container's bytes). ahead:
// keys derived already, if any.
bool macMatches(PKCS12* p12, const unsigned char* authSafes, size_t length, const char* password,
                const KeysAhead* ahead = nullptr);

// PKCS12_pbe_crypt's decryption of in under algorithm (PKCS#12 PBE, PKCS#5
// v1 or PBES2), into plain.
bool pbeDecrypt(const X509_ALGOR* algorithm, const char* password, const ASN1_OCTET_STRING* in, PlainText& plain,
                const KeysAhead* ahead = nullptr);

}  // namespace pkcs12
