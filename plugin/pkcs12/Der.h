// A small reader for the DER framing of PKCS#12 containers, and the object
// identifiers it is matched against. Headers are read by ASN1_get_object, as
// the library's decoder reads them; only definite lengths are followed
// (anything else is for the library's own decoder to read).
#pragma once

#include <climits>
#include <cstddef>
#include <cstring>

#include <openssl/asn1.h>

namespace der {

// Identifier octets of the elements met in the framing.
enum Tag : unsigned char {
    kInteger = 0x02,
    kOctetString = 0x04,
    kObject = 0x06,
    kSequence = 0x30,
    kExplicit0 = 0xA0,  // [0], constructed
    kImplicit0 = 0x80,  // [0], primitive
};

// What ASN1_get_object answers: a header it could not read (or a length
// past the bytes), and a constructed element of indefinite length.
constexpr int kHeaderError = 0x80;
constexpr int kIndefinite = 0x21;

// An OBJECT IDENTIFIER's contents octets.
struct Oid {
    const unsigned char* bytes;
    size_t length;
};
namespace oid {
// 1.2.840.113549.1.7.1, pkcs7-data
inline constexpr unsigned char kDataBytes[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
// 1.2.840.113549.1.7.6, pkcs7-encryptedData
inline constexpr unsigned char kEncryptedDataBytes[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x06};
// 1.2.840.113549.1.12.10.1.6, safeContentsBag
inline constexpr unsigned char kSafeContentsBagBytes[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d,
                                                          0x01, 0x0c, 0x0a, 0x01, 0x06};
inline constexpr Oid kData{kDataBytes, sizeof kDataBytes};
inline constexpr Oid kEncryptedData{kEncryptedDataBytes, sizeof kEncryptedDataBytes};
inline constexpr Oid kSafeContentsBag{kSafeContentsBagBytes, sizeof kSafeContentsBagBytes};
}  // namespace oid

class Reader {
public:
    Reader() = default;
    Reader(const unsigned char* bytes, size_t length)
        : p_(bytes), end_(bytes ? bytes + (length > LONG_MAX ? LONG_MAX : length) : bytes) {}

    // Reads the next element when it has this tag, in a definite length:
    // its contents in contents, the reader past it. False (nothing read)
    // for anything else.
    bool read(Tag tag, Reader& contents) {
        const unsigned char* p = p_;
        long length = 0;
        int number = 0, cls = 0;
        if (p_ == nullptr || p_ >= end_) return false;
        const int header = ASN1_get_object(&p, &length, &number, &cls, end_ - p_);
        if ((header & kHeaderError) || header == kIndefinite || number >= 31) return false;
        const int identifier = cls | (header & V_ASN1_CONSTRUCTED) | number;
        if (identifier != tag) return false;
        contents = Reader(p, static_cast<size_t>(length));
        p_ = p + length;
        return true;
    }
    // The same, the contents not wanted.
    bool skip(Tag tag) {
        Reader ignored;
        return read(tag, ignored);
    }
    // Reads an OBJECT IDENTIFIER; is: whether it is want.
    bool readOid(const Oid& want, bool& is) {
        Reader value;
        if (!read(kObject, value)) return false;
        is = value.size() == want.length && std::memcmp(value.begin(), want.bytes, want.length) == 0;
        return true;
    }

    const unsigned char* begin() const { return p_; }
    const unsigned char* end() const { return end_; }
    size_t size() const { return static_cast<size_t>(end_ - p_); }
    bool empty() const { return p_ == end_; }

private:
    const unsigned char* p_ = nullptr;
    const unsigned char* end_ = nullptr;
};

}  // namespace der
