// Which encoding the container comes in, and the outputs the command takes:
// a container in DER is walked in place; one with bytes after it is walked
// as d2i_PKCS12_bio reads it, alone; any other (BER) is decoded by
// d2i_PKCS12_bio, as PKCS12_parse's callers read a file, and written back in
// DER for the walk. The safes inside keep their own encoding, which the walk
// reads as the library does.
#include "Pkcs12Reader.h"

#include <climits>

#include <openssl/pkcs12.h>

#include "OpenSSLOwners.h"
#include "Pkcs12Admission.h"
#include "Pkcs12Framing.h"
#include "Pkcs12Walk.h"

namespace pkcs12 {
namespace {

const Outcome kNotAContainer = Outcome::refused(Outcome::Reason::NotAContainer);

// The container in DER and its safes, located once: in place, cut before the
// bytes after it, or re-encoded into reencoded.
Outcome locateContainer(const unsigned char* der, size_t length, Encoded& reencoded, Located& out) {
    if (der == nullptr || length > INT_MAX) return kNotAContainer;
    if (locateAuthSafes(der, length, out)) return Outcome::done();
    const size_t pfxLength = firstElementLength(der, length);
    if (pfxLength > 0 && pfxLength < length && locateAuthSafes(der, pfxLength, out)) return Outcome::done();
    if (const Outcome decoded = reencode(der, length, reencoded); !decoded.isDone()) return decoded;
    return locateAuthSafes(reencoded.bytes.get(), reencoded.length, out) ? Outcome::done() : kNotAContainer;
}

}  // namespace

Outcome reencode(const unsigned char* der, size_t length, Encoded& out) {
    if (der == nullptr || length == 0 || length > INT_MAX) return kNotAContainer;
    // The outer structure may hold anything (a signed-data ContentInfo of a
    // million certificates): nothing is decoded past the element limit.
    uint64_t elements = 0;
    if (const Outcome counted = countElements(der, length, kMaxElements, elements); !counted.isDone()) return counted;
    BioOwner bio(BIO_new_mem_buf(der, static_cast<int>(length)));
    if (!bio) return kNotAContainer;
    Pkcs12Owner p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12) return kNotAContainer;
    unsigned char* bytes = nullptr;
    const int written = i2d_PKCS12(p12.get(), &bytes);
    out.bytes.reset(bytes);
    if (written <= 0) return kNotAContainer;
    out.length = static_cast<size_t>(written);
    return Outcome::done();
}

Outcome openContainer(const unsigned char* der, size_t length, const char* password, Pem& out, Wanted wanted) {
    out = {};
    Encoded reencoded;
    Located container;
    if (const Outcome located = locateContainer(der, length, reencoded, container); !located.isDone()) return located;
    return walk(container, password, out, wanted);
}

Pem open(const unsigned char* der, size_t length, const char* password, Wanted wanted) {
    Pem out;
    if (!openContainer(der, length, password, out, wanted).isDone()) return {};
    return out;
}

Admission admit(const unsigned char* der, size_t length, bool emptyPassword) {
    Encoded reencoded;
    Located container;
    if (const Outcome located = locateContainer(der, length, reencoded, container); !located.isDone())
        return {located};
    uint64_t elements = 0;
    if (const Outcome counted = countVisibleElements(container.safes, container.safesLength, elements);
        !counted.isDone())
        return {counted};
    Plan plan;
    const Outcome admitted = admitContainer(container, emptyPassword, plan);
    return {admitted, plan.mac};
}

}  // namespace pkcs12
