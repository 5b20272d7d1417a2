// What opening a PKCS#12 container may cost, read before any key derivation,
// and the limits it is held to. Both ways of opening a container (the walk in
// Pkcs12Walk.cpp, PKCS12_parse in Pkcs12Library.cpp) apply the same checks,
// so they refuse the same containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "OpenSSLOwners.h"

namespace pkcs12 {

// The limits, in one place.
//
// No iteration count (the MAC's, a PBE's, a PBKDF2's) and no scrypt N·r·p
// above this: producers write 2048 (openssl), 10,000 (Java) or fewer; one
// derivation at this count takes about 0.4 s here with SHA-256.
constexpr uint64_t kMaxIterations = 1'000'000;
// All derivations of one call together, in iterations times output blocks,
// the empty password's second MAC try included: three at the largest count.
constexpr uint64_t kMaxWork = 3 * kMaxIterations;
// ASN.1 elements decoded from the safe contents of one container. Each
// becomes an object of a hundred bytes or more; producers write about ten
// per bag, so this admits some 30,000 bags.
constexpr uint64_t kMaxElements = 300'000;

inline void freeSafeBags(STACK_OF(PKCS12_SAFEBAG)* bags) {
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
inline void freeAuthSafes(STACK_OF(PKCS7)* safes) {
    sk_PKCS7_pop_free(safes, PKCS7_free);
}
using SafeBagsOwner = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), OpenSSLDeleter<freeSafeBags>>;
using SafeBagOwner = std::unique_ptr<PKCS12_SAFEBAG, OpenSSLDeleter<PKCS12_SAFEBAG_free>>;
using AuthSafesOwner = std::unique_ptr<STACK_OF(PKCS7), OpenSSLDeleter<freeAuthSafes>>;

// The work of one derivation: nothing when the library could not start it
// (an algorithm it does not know, parameters it cannot read), empty when a
// count passes kMaxIterations or cannot be read.
std::optional<uint64_t> derivationWork(const X509_ALGOR* algorithm);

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

enum class Verdict { Admitted, Refused, Unknown };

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
    std::vector<SafeBagsOwner> plainBags;  // per safe; empty for the others, and all without keepBags
    std::vector<bool> encrypted;           // per safe
    std::vector<uint64_t> safeWork;        // per safe: decrypting it
    uint64_t macWork = 0;                  // all MAC tries
    uint64_t elements = 0;                 // decoded so far
    // The first key bag in the library's order, when it lies in a plain safe
    // ahead of every encrypted one (or there is no key bag at all); otherwise
    // it is met, and checked, once the safes before it are open.
    bool firstKeyKnown = false;
    uint64_t firstKeyWork = 0;

    bool unknownSafe = false;              // a safe of another content type
    // False: a plain safe's bags are not kept (they are read again when
    // they are walked), and are read one at a time where forEachBag can.
    bool keepBags = true;
    // Last: its loans are returned before authSafes is freed.
    BorrowedContents borrowed;

    // The MAC tries, every encrypted safe and the first key, when known.
    uint64_t fixedWork() const;
    // The same with the first key, met in an encrypted safe, at keyWork.
    uint64_t workWithKey(uint64_t keyWork) const;
};

// The MAC's part of the plan: false when its count passes the limit.
bool planMac(PKCS12* p12, bool emptyPassword, Plan& plan);

// Reads the plan of a decoded container; authSafeBytes are the encoded
// authenticated safes when known (their elements are counted before they are
// decoded, and the plain safes' contents are lent from them). Refused: a
// limit is passed or the library would refuse anyway; Unknown: something the
// walk does not read (the library path takes it). With p12 null (the walk,
// which has planned the MAC already), the safes are decoded from
// authSafeBytes, which are then needed; otherwise from p12 as the library
// decodes them. Where the safes' bytes are known, the plain safes' contents
// and the encrypted safes' ciphertext are lent from them.
Verdict makePlan(PKCS12* p12, bool emptyPassword, const unsigned char* authSafeBytes, size_t authSafeLength,
                 Plan& plan);

// The MAC as PKCS12_parse checks it; the password the library then decrypts
// with (null for an empty one where the MAC says so). False: refused.
// A container without a MAC opens with the password given. verify checks
// one password, as PKCS12_verify_mac does.
using MacCheck = std::function<int(PKCS12*, const char*, int)>;
bool checkMac(PKCS12* p12, const char* password, const char*& decryptWith, const MacCheck& verify = PKCS12_verify_mac);

// The attribute checks PKCS12_parse makes on every bag it reads.
bool attributesReadable(const PKCS12_SAFEBAG* bag);

}  // namespace pkcs12
