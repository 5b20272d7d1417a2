// What opening a PKCS#12 container may cost and whether it is admitted, read
// before any of its safes is decoded past their framing and before any key
// derivation: the weight of each derivation in the unit of the limit on work
// (facts/Pkcs12Limits.h, facts/Pkcs12Costs.h), and the plan of what the
// library will do with the container, which the walk follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "OpenSSLOwners.h"
#include "Pkcs12Framing.h"
#include "Pkcs12Limits.h"
#include "Pkcs12Outcome.h"

namespace pkcs12 {

// The limits, by their names here.
constexpr uint64_t kMaxWork = pwfacts::kMaxPkcs12Work;
constexpr uint64_t kMaxElements = pwfacts::kMaxPkcs12Elements;
constexpr int kMaxNesting = pwfacts::kMaxPkcs12Nesting;
constexpr size_t kMaxSaltLength = pwfacts::kMaxPkcs12SaltLength;

// A derivation's weight: Done with its work (a count times the hash or HMAC
// computations of each iteration times what one costs); ToLibrary, work 0,
// where the library could not start it (an algorithm it does not know,
// parameters it cannot read); OverLimits where it would act on a count
// other than the one written (zero, negative, wider than an int), for a
// salt past kMaxSaltLength, or when its work alone passes kMaxWork.
struct Weighed {
    Outcome outcome;
    uint64_t work = 0;
};

// The key and IV of a password-based encryption. part: what the outcome
// names (an encrypted safe, the key).
Weighed derivationWork(const X509_ALGOR* algorithm, Outcome::Part part);

// The MAC check's, tries times (a password tried twice counts twice).
Weighed macWork(const PKCS12* p12, int tries);

// What the library will do with a container, as far as it shows before any
// derivation: the MAC, the encrypted safes, the plain safes and their bags.
struct Plan {
    AuthSafesOwner authSafes;
    std::vector<bool> encrypted;     // per safe
    std::vector<uint64_t> safeWork;  // per safe: decrypting it
    bool mac = false;
    uint64_t macWork = 0;  // all MAC tries
    // Without a MAC an empty password may stand for none or for an empty
    // one, and only a failed derivation tells: the safes and the key count
    // twice then.
    int passwordTries = 1;
    uint64_t elements = 0;  // decoded so far
    // The first key bag in the library's order, when it lies in a plain safe
    // ahead of every encrypted one (or there is no key bag at all); otherwise
    // it is met, and checked, once the safes before it are open.
    bool firstKeyKnown = false;
    uint64_t firstKeyWork = 0;
    // The first shrouded key in a plain safe, when no plain key bag comes
    // before it there: the first key, unless an encrypted safe before it
    // holds one. Its keys may be derived with the MAC's (deriveAhead,
    // Pkcs12Pbe.h), which counts them in aheadWork where fixedWork does not
    // count them already.
    OpenSSLOwner<X509_ALGOR, X509_ALGOR_free> keyInSight;
    uint64_t keyInSightWork = 0;
    uint64_t aheadWork = 0;

    // Last: its loans are returned before authSafes is freed.
    BorrowedContents borrowed;

    // The MAC tries, every encrypted safe, the first key, when known, and
    // what was derived ahead.
    uint64_t fixedWork() const;
    // The same with the first key, met in an encrypted safe, at keyWork.
    uint64_t workWithKey(uint64_t keyWork) const;
};

// The MAC's part of the plan: OverLimits when its count or salt passes the
// limits.
Outcome planMac(PKCS12* p12, bool emptyPassword, Plan& plan);

// Reads the plan of a container from its encoded authenticated safes: their
// elements are counted before they are decoded, one safe at a time where
// their encoding allows, and the plain safes' contents and the encrypted
// safes' ciphertext are lent from these bytes, which must then outlive the
// plan. A safe of another content type is passed over, as the library does.
// planMac comes first. Done: admitted.
Outcome makePlan(const unsigned char* authSafeBytes, size_t authSafeLength, Plan& plan);

// Both, for a located container whose visible elements were counted
// (countVisibleElements): the container decoded for its MAC's parameters
// and freed before its safes are decoded. Done: admitted, and plan holds
// what the walk follows.
Outcome admitContainer(const Located& container, bool emptyPassword, Plan& plan);

}  // namespace pkcs12
