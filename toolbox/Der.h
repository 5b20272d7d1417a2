// A small reader of DER and BER encodings, in place: element headers are
// read by ASN1_get_object, as libcrypto's own decoder reads them (so a
// header the library refuses is refused here), definite and indefinite
// lengths, tag numbers of any size. Nothing is copied or decoded; what the
// reader hands out points into the bytes it was given. Header-only.
#pragma once

#include <climits>
#include <cstddef>
#include <cstring>

#include <openssl/asn1.h>

namespace der {

// Identifier octets of elements of low tag numbers (below 31).
enum Tag : unsigned char {
    kInteger = 0x02,
    kOctetString = 0x04,
    kObject = 0x06,
    kSequence = 0x30,
    kExplicit0 = 0xA0,  // [0], constructed
    kImplicit0 = 0x80,  // [0], primitive
};

// An OBJECT IDENTIFIER's contents octets.
struct Oid {
    const unsigned char* bytes;
    size_t length;
};

// One element's header.
struct Header {
    int number = 0;  // the tag number, low or high
    int cls = 0;     // V_ASN1_UNIVERSAL, V_ASN1_APPLICATION, V_ASN1_CONTEXT_SPECIFIC or V_ASN1_PRIVATE
    bool constructed = false;
    // A constructed element whose contents run to an end-of-contents (00 00).
    bool indefinite = false;
    size_t length = 0;  // of the contents, in a definite length; 0 in an indefinite one
    size_t headerLength = 0;

    // The identifier octet, as Tag names it; -1 for a high tag number, which
    // takes more than one.
    int identifier() const {
        return number < 31 ? cls | (constructed ? V_ASN1_CONSTRUCTED : 0) | number : -1;
    }
};

class Reader {
public:
    Reader() = default;
    Reader(const unsigned char* bytes, size_t length)
        : p_(bytes), end_(bytes ? bytes + (length > LONG_MAX ? LONG_MAX : length) : bytes) {}

    // The header of the next element, the reader not moved. False at the end,
    // and for a header libcrypto cannot read or whose definite length runs
    // past the bytes (with ASN1_get_object's error on the error queue).
    bool peek(Header& out) const {
        if (p_ == nullptr || p_ >= end_) return false;
        const unsigned char* p = p_;
        long length = 0;
        int number = 0, cls = 0;
        const int read = ASN1_get_object(&p, &length, &number, &cls, end_ - p_);
        if (read & kHeaderError) return false;
        out.number = number;
        out.cls = cls;
        out.constructed = (read & V_ASN1_CONSTRUCTED) != 0;
        out.indefinite = read == kIndefinite;
        out.length = static_cast<size_t>(length);
        out.headerLength = static_cast<size_t>(p - p_);
        return true;
    }

    // Reads the next element's header and stands at its contents: for a
    // definite length, contents holds them and the reader is past the
    // element; for an indefinite one, contents and the reader both stand at
    // its first inner element, and what follows is read until
    // atEndOfContents(). False (nothing read) where peek is.
    bool enter(Header& header, Reader& contents) {
        if (!peek(header)) return false;
        const unsigned char* at = p_ + header.headerLength;
        if (header.indefinite) {
            contents = Reader(at, static_cast<size_t>(end_ - at));
            p_ = at;
        } else {
            contents = Reader(at, header.length);
            p_ = at + header.length;
        }
        return true;
    }

    // Reads the next element when it has this tag, in a definite length:
    // its contents in contents, the reader past it. False (nothing read)
    // for anything else.
    bool read(Tag tag, Reader& contents) {
        Header header;
        if (!peek(header) || header.indefinite || header.identifier() != tag) return false;
        return enter(header, contents);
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

    // Reads past the next element whatever it is, through the end-of-contents
    // of an indefinite length, nested ones too up to depth levels of them.
    // False (nothing read) for an element that does not read whole.
    bool skipAny(int depth) {
        Reader probe = *this;
        Header header;
        Reader contents;
        if (!probe.enter(header, contents)) return false;
        if (header.indefinite) {
            if (depth <= 0) return false;
            while (!probe.atEndOfContents())
                if (!probe.skipAny(depth - 1)) return false;
            probe.p_ += 2;
        }
        *this = probe;
        return true;
    }

    // Whether the next two octets are an end-of-contents.
    bool atEndOfContents() const { return end_ - p_ >= 2 && p_[0] == 0 && p_[1] == 0; }
    // Reads an end-of-contents; false where there is none.
    bool skipEndOfContents() {
        if (!atEndOfContents()) return false;
        p_ += 2;
        return true;
    }

    // Continues past what contents has read, when contents was entered from
    // this reader at an element of indefinite length.
    void resumeAfter(const Reader& contents) { p_ = contents.p_; }

    const unsigned char* begin() const { return p_; }
    const unsigned char* end() const { return end_; }
    size_t size() const { return static_cast<size_t>(end_ - p_); }
    bool empty() const { return p_ == end_; }

private:
    // What ASN1_get_object answers: a header it could not read (or a length
    // past the bytes), and a constructed element of indefinite length.
    static constexpr int kHeaderError = 0x80;
    static constexpr int kIndefinite = 0x21;

    const unsigned char* p_ = nullptr;
    const unsigned char* end_ = nullptr;
};

// Object identifiers the PKCS#12 framing is matched against.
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

}  // namespace der
