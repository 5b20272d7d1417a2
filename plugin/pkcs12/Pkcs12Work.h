// What opening a PKCS#12 container may cost, read before any of its safes is
// decoded and before any key derivation, and the limits it is held to. The
// walk (Pkcs12Walk.cpp) makes the plan once per container and opens only
// what it admits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "OpenSSLOwners.h"
#include "Pkcs12Derive.h"
#include "Pkcs12Limits.h"

namespace pkcs12 {

// The limits, in one place.
//
// All derivations of one call together, in nanoseconds of this machine's
// libcrypto (see derivationWork), as facts/Pkcs12Limits.h gives it.
constexpr uint64_t kMaxWork = pwfacts::kMaxPkcs12Work;
// ASN.1 elements decoded from the safe contents of one container. Each
// becomes an object of a hundred bytes or more; producers write about ten
// per bag, so this admits some 30,000 bags.
constexpr uint64_t kMaxElements = 300'000;
// Nested safe contents bags followed, as the library's own decoder allows.
constexpr int kMaxNesting = 64;
// A salt (of the MAC, a PKCS#12 or PKCS#5 encryption, a PBKDF2 or scrypt
// derivation): producers write 8 to 20 bytes; the derivations copy a salt
// several times over.
constexpr size_t kMaxSaltLength = 1024;

inline void freeSafeBags(STACK_OF(PKCS12_SAFEBAG)* bags) {
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
inline void freeAuthSafes(STACK_OF(PKCS7)* safes) {
    sk_PKCS7_pop_free(safes, PKCS7_free);
}
using SafeBagsOwner = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), OpenSSLDeleter<freeSafeBags>>;
using SafeBagOwner = std::unique_ptr<PKCS12_SAFEBAG, OpenSSLDeleter<PKCS12_SAFEBAG_free>>;
using AuthSafesOwner = std::unique_ptr<STACK_OF(PKCS7), OpenSSLDeleter<freeAuthSafes>>;

// What one derivation of a key and IV costs, in the unit of kMaxWork:
// its count times the hash (or HMAC) computations of each iteration times
// what one takes here. Nothing when the library could not start it (an
// algorithm it does not know, parameters it cannot read); empty when it
// would act on a count other than the one written (zero, negative, wider
// than an int) or a salt past kMaxSaltLength, or when the cost alone passes
// kMaxWork.
std::optional<uint64_t> derivationWork(const X509_ALGOR* algorithm);

// The MAC check's cost, the same way (a password tried twice counts twice).
std::optional<uint64_t> macWork(const PKCS12* p12, int tries);

// The encoded authenticated safes inside a container's bytes: the contents
// of its data-typed ContentInfo, in definite lengths, with nothing after the
// container. False for anything else (a BER container, trailing bytes).
bool locateAuthSafes(const unsigned char* der, size_t length, const unsigned char*& safes, size_t& safesLength);

// The ASN.1 elements in bytes (a BER or DER encoding), constructed ones
// entered; empty when the bytes do not parse or the count passes limit.
std::optional<uint64_t> countElements(const unsigned char* bytes, size_t length, uint64_t limit);

// The elements of the authenticated safes and of the plain safes in them,
// counted in the container's own bytes before anything is decoded; empty
// when they pass kMaxElements.
std::optional<uint64_t> countVisibleElements(const unsigned char* authSafes, size_t length);

// Admitted; OverLimits: a limit is passed (nothing derived); Unreadable: the
// library would refuse it as well.
enum class Verdict { Admitted, OverLimits, Unreadable };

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

// The bags of an encoded SafeContents, in order, each handed to visit (false:
// stop, refused). A SafeContents of plainly DER bags, none of them a nested
// safe, is decoded bag by bag, each bag alone as the library decodes it in
// the list and freed after its visit unless taken; any other is decoded
// whole as PKCS12_unpack_p7data does (whole then holds it, to be kept by the
// caller while the visits point into it). False: the library would not
// decode it, or a visit refused.
bool forEachBag(const unsigned char* bytes, size_t length, const std::function<bool(BagVisit&)>& visit,
                SafeBagsOwner* whole = nullptr);

// What the library will do with a container, as far as it shows before any
// derivation: the MAC, the encrypted safes, the plain safes and their bags.
struct Plan {
    AuthSafesOwner authSafes;
    std::vector<bool> encrypted;           // per safe
    std::vector<uint64_t> safeWork;        // per safe: decrypting it
    uint64_t macWork = 0;                  // all MAC tries
    // Without a MAC an empty password may stand for none or for an empty
    // one, and only a failed derivation tells: the safes and the key count
    // twice then.
    int passwordTries = 1;
    uint64_t elements = 0;                 // decoded so far
    // The first key bag in the library's order, when it lies in a plain safe
    // ahead of every encrypted one (or there is no key bag at all); otherwise
    // it is met, and checked, once the safes before it are open.
    bool firstKeyKnown = false;
    uint64_t firstKeyWork = 0;
    // The first shrouded key in a plain safe, when no plain key bag comes
    // before it there: the first key, unless an encrypted safe before it
    // holds one.
    std::unique_ptr<X509_ALGOR, OpenSSLDeleter<X509_ALGOR_free>> keyInSight;
    uint64_t keyInSightWork = 0;

    // The keys derived before the MAC is checked (deriveAhead), and what of
    // their work fixedWork does not count already.
    KeysAhead ahead;
    uint64_t aheadWork = 0;

    // Last: its loans are returned before authSafes is freed.
    BorrowedContents borrowed;

    // The MAC tries, every encrypted safe, the first key, when known, and
    // what was derived ahead.
    uint64_t fixedWork() const;
    // The same with the first key, met in an encrypted safe, at keyWork.
    uint64_t workWithKey(uint64_t keyWork) const;
};

// The MAC's part of the plan: false when its count or salt passes the limits.
bool planMac(PKCS12* p12, bool emptyPassword, Plan& plan);

// Reads the plan of a container from its encoded authenticated safes: their
// elements are counted before they are decoded, one safe at a time where
// their encoding allows, and the plain safes' contents and the encrypted
// safes' ciphertext are lent from these bytes, which must then outlive the
// plan. A safe of another content type is passed over, as the library does.
// planMac comes first.
Verdict makePlan(const unsigned char* authSafeBytes, size_t authSafeLength, Plan& plan);

// Where the plan shows them before anything is decrypted, the MAC key and
// the keys of the encrypted safes and of the key in sight derived together,
// into plan.ahead, with password (a MAC and a password that is not empty:
// then the MAC's is the only try and the safes are decrypted with the same
// password). The key in sight is counted in plan.aheadWork where it was not
// known to be the first, and left out where the limits would not admit it.
void deriveAhead(const PKCS12* p12, const char* password, Plan& plan);

// The MAC as PKCS12_parse checks it; the password the library then decrypts
// with (null for an empty one where the MAC says so). False: refused.
// A container without a MAC opens with the password given. authSafes: the
// bytes the MAC covers (locateAuthSafes). ahead: keys derived already.
bool checkMac(PKCS12* p12, const unsigned char* authSafes, size_t authSafesLength, const char* password,
              const char*& decryptWith, const KeysAhead* ahead = nullptr);

// The attribute checks made on every bag: a localKeyID must be an OCTET
// STRING, as PKCS12_parse requires. A friendlyName of any type is let
// through: PKCS12_parse refuses one that is not a BMPString, but nothing
// here reads it, and `openssl pkcs12` opens such containers.
bool attributesReadable(const PKCS12_SAFEBAG* bag);

}  // namespace pkcs12
