// The framing of a PKCS#12 container, read in its own bytes with the
// toolbox's DER reader before anything is decoded: where the authenticated
// safes lie, how many ASN.1 elements there are, the safes' and bags' spans;
// and the bags of a safe decoded one at a time where those spans allow, as
// the library decodes them, their contents lent from the container's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>

#include "OpenSSLOwners.h"
#include "Pkcs12Outcome.h"

namespace pkcs12 {

inline void freeSafeBags(STACK_OF(PKCS12_SAFEBAG)* bags) {
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
inline void freeAuthSafes(STACK_OF(PKCS7)* safes) {
    sk_PKCS7_pop_free(safes, PKCS7_free);
}
using SafeBagsOwner = OpenSSLOwner<STACK_OF(PKCS12_SAFEBAG), freeSafeBags>;
using SafeBagOwner = OpenSSLOwner<PKCS12_SAFEBAG, PKCS12_SAFEBAG_free>;
using AuthSafesOwner = OpenSSLOwner<STACK_OF(PKCS7), freeAuthSafes>;

// A container in DER and the encoded authenticated safes inside it: the
// contents of its data-typed ContentInfo, what the MAC covers.
struct Located {
    const unsigned char* der = nullptr;
    size_t length = 0;
    const unsigned char* safes = nullptr;
    size_t safesLength = 0;
};

// Finds the authenticated safes in a container's bytes, in definite lengths
// with nothing after the container. False for anything else (a BER
// container, trailing bytes).
bool locateAuthSafes(const unsigned char* der, size_t length, Located& out);

// The length of the first element of bytes in a definite length, as
// d2i_PKCS12_bio reads a container and leaves what follows; 0 when there is
// none.
size_t firstElementLength(const unsigned char* bytes, size_t length);

// The ASN.1 elements in bytes (a BER or DER encoding), constructed ones
// entered, counted into count; OverLimits (TooManyElements) once the count
// passes limit. What does not parse is left uncounted, as the library stops
// there too or keeps it as raw bytes.
Outcome countElements(const unsigned char* bytes, size_t length, uint64_t limit, uint64_t& count);

// The elements of the authenticated safes and of the plain safes in them,
// counted in the container's own bytes before anything is decoded, against
// the limit on elements.
Outcome countVisibleElements(const unsigned char* authSafes, size_t length, uint64_t& count);

// A safe in the encoded authenticated safes: its ContentInfo, and the bytes
// the library decodes its contents into, a plain safe's contents or an
// encrypted safe's ciphertext (null for the others and where the encoding is
// not plainly DER).
struct SafeBytes {
    const unsigned char* info = nullptr;
    long infoLength = 0;
    bool known = false;  // a data or an encrypted-data safe
    const unsigned char* contents = nullptr;
    size_t contentsLength = 0;
};

// The safes in order; complete when the list and every ContentInfo in it
// have definite lengths and each is of a known type.
std::vector<SafeBytes> safeBytes(const unsigned char* safes, size_t length, bool& complete);

// The certificate bytes inside a certificate bag's own encoding, where they
// are plainly DER there (definite lengths, a primitive OCTET STRING): what
// the decoder read them from. SafeBag { bagId, [0] CertBag { certId, [0]
// OCTET STRING } }.
bool certificateSpan(const unsigned char* bag, size_t length, const unsigned char*& der, size_t& derLength);

// Octet strings whose contents are lent from bytes that outlive them (the
// container's): the decoder's copy is given back at once, and the loan is
// returned before the strings are freed. Declared after the owners of the
// strings, so that it is destroyed first.
class BorrowedContents {
public:
    BorrowedContents() = default;
    BorrowedContents(const BorrowedContents&) = delete;
    BorrowedContents& operator=(const BorrowedContents&) = delete;
    ~BorrowedContents();
    // Lends bytes in place of the string's contents when they are the same.
    void lend(ASN1_OCTET_STRING* string, const unsigned char* bytes, size_t length);
    // Whether the string's contents are lent (and so not to be freed).
    bool lent(const ASN1_OCTET_STRING* string) const;
    // Returns every loan.
    void giveBack();

private:
    std::vector<ASN1_OCTET_STRING*> strings_;
};

// One bag of a safe as the walk meets it. Where the safe's encoding allows
// it the bags are decoded one at a time: bytes are then the bag's own
// encoding, inside the bytes the safe was read from, and owned is the bag,
// which the visit may keep. Otherwise the safe was decoded whole, bytes are
// null and the bag lives in the stack handed out.
struct BagVisit {
    const PKCS12_SAFEBAG* bag;
    SafeBagOwner* owned;
    const unsigned char* bytes;
    size_t length;
};

// The bags of an encoded SafeContents, in order, each handed to visit, which
// answers Done to go on. A SafeContents of plainly DER bags, none of them a
// nested safe, is decoded bag by bag, each bag alone as the library decodes
// it in the list and freed after its visit unless taken; any other is
// decoded whole as PKCS12_unpack_p7data does (whole then holds it, to be kept
// by the caller while the visits point into it). Refused (Unreadable) where
// the library would not decode it; a visit's own answer where it stops.
Outcome forEachBag(const unsigned char* bytes, size_t length, const std::function<Outcome(BagVisit&)>& visit,
                   SafeBagsOwner* whole = nullptr);

}  // namespace pkcs12
