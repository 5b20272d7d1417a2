// A container the walk cannot read in place (BER, bytes after it): decoded
// by d2i_PKCS12_bio, as PKCS12_parse's callers read a file, and written back
// in DER for the walk. The safes inside keep their own encoding, which the
// walk reads as the library does.
#include <climits>

#include <openssl/pkcs12.h>

#include "OpenSSLOwners.h"
#include "Pkcs12Paths.h"
#include "Pkcs12Work.h"

namespace pkcs12 {

Walked reencode(const unsigned char* der, size_t length, Encoded& out) {
    if (der == nullptr || length == 0 || length > INT_MAX) return Walked::Failed;
    // The outer structure may hold anything (a signed-data ContentInfo of a
    // million certificates): nothing is decoded past the element limit.
    if (!countElements(der, length, kMaxElements)) return Walked::OverLimits;
    BioOwner bio(BIO_new_mem_buf(der, static_cast<int>(length)));
    if (!bio) return Walked::Failed;
    Pkcs12Owner p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12) return Walked::Failed;
    unsigned char* bytes = nullptr;
    const int written = i2d_PKCS12(p12.get(), &bytes);
    out.bytes.reset(bytes);
    if (written <= 0) return Walked::Failed;
    out.length = static_cast<size_t>(written);
    return Walked::Done;
}

}  // namespace pkcs12
