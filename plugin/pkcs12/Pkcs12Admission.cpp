#include "Pkcs12Admission.h"

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <string_view>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>

#include "Pkcs12Costs.h"

namespace pkcs12 {
namespace {

using Reason = Outcome::Reason;
using Part = Outcome::Part;

// A count as the container writes it, for what the command line says of it.
Outcome::Count written(const ASN1_INTEGER* count) {
    Outcome::Count out;
    out.given = true;
    int64_t small = 0;
    uint64_t large = 0;
    if (ASN1_INTEGER_get_int64(&small, count)) {
        out.fits = true;
        out.negative = small < 0;
        out.magnitude = small < 0 ? static_cast<uint64_t>(-(small + 1)) + 1 : static_cast<uint64_t>(small);
    } else if (ASN1_INTEGER_get_uint64(&large, count)) {
        out.fits = true;
        out.magnitude = large;
    } else {
        out.negative = ASN1_STRING_type(count) == V_ASN1_NEG_INTEGER;
        out.bytes = static_cast<size_t>(ASN1_STRING_length(count));
    }
    ERR_clear_error();
    return out;
}

Weighed over(Reason why, Part part, Outcome::Count count = {}) {
    return {Outcome::overLimits(why, part, count), 0};
}
Weighed weighs(uint64_t work) {
    return {Outcome::done(), work};
}
Weighed toLibrary() {
    return {Outcome::toLibrary(), 0};
}

// A count as the library will act on it: absent, 1; written, an INTEGER of
// 1 to INT_MAX. Any other (zero, negative, wider than an int) the library
// would turn into another count, its low bits or a single pass: refused.
bool readCount(const ASN1_INTEGER* count, uint64_t& value) {
    if (count == nullptr) {
        value = 1;
        return true;
    }
    int64_t read = 0;
    if (!ASN1_INTEGER_get_int64(&read, count)) return false;
    if (read < 1 || read > INT_MAX) return false;
    value = static_cast<uint64_t>(read);
    return true;
}

// What a PBE's parameters hold besides the salt (a PBES2's algorithm
// identifiers, counts, an IV) is well under this.
constexpr size_t kMaxParametersBesideSalt = 512;

bool saltAdmitted(const ASN1_STRING* salt) {
    return salt == nullptr || (salt->length >= 0 && static_cast<size_t>(salt->length) <= kMaxSaltLength);
}

// The costs of facts/Pkcs12Costs.h by digest identifier, joined on
// libcrypto's short names when this compiles.
struct KnownDigest {
    std::string_view name;
    int nid;
};
constexpr KnownDigest kKnownDigests[] = {
    {SN_md4, NID_md4},
    {SN_md5, NID_md5},
    {SN_md5_sha1, NID_md5_sha1},
    {SN_sha1, NID_sha1},
    {SN_sha224, NID_sha224},
    {SN_sha256, NID_sha256},
    {SN_sha384, NID_sha384},
    {SN_sha512, NID_sha512},
    {SN_sha512_224, NID_sha512_224},
    {SN_sha512_256, NID_sha512_256},
    {SN_sha3_224, NID_sha3_224},
    {SN_sha3_256, NID_sha3_256},
    {SN_sha3_384, NID_sha3_384},
    {SN_sha3_512, NID_sha3_512},
    {SN_blake2s256, NID_blake2s256},
    {SN_blake2b512, NID_blake2b512},
    {SN_sm3, NID_sm3},
    {SN_ripemd160, NID_ripemd160},
    {SN_whirlpool, NID_whirlpool},
};
constexpr int nidNamed(std::string_view name) {
    for (const KnownDigest& known : kKnownDigests)
        if (known.name == name) return known.nid;
    return NID_undef;
}
struct IterationCost {
    int digest;
    uint64_t hash;
    uint64_t hmac;
};
constexpr size_t kCostRows = std::size(pwfacts::kIterationCosts);
constexpr std::array<IterationCost, kCostRows> kIterationCosts = [] {
    std::array<IterationCost, kCostRows> out{};
    for (size_t i = 0; i < kCostRows; ++i) {
        const pwfacts::IterationCost& row = pwfacts::kIterationCosts[i];
        out[i] = {nidNamed(row.digest), row.hash, row.hmac};
    }
    return out;
}();
static_assert(
    [] {
        for (const IterationCost& cost : kIterationCosts)
            if (cost.digest == NID_undef) return false;
        return true;
    }(),
    "a digest of the cost table that libcrypto does not name");
constexpr IterationCost kUnknownCost = {NID_undef, pwfacts::kUnknownDigestCost.hash, pwfacts::kUnknownDigestCost.hmac};

const IterationCost& costOf(int digestNid) {
    for (const IterationCost& cost : kIterationCosts)
        if (cost.digest == digestNid) return cost;
    return kUnknownCost;
}

// count × computations × cost; OverLimits past kMaxWork.
Weighed cost(uint64_t count, uint64_t computations, uint64_t each, Part part, Outcome::Count written = {}) {
    const uint64_t per = std::max<uint64_t>(1, computations) * each;
    if (count > kMaxWork / per) return over(Reason::TooMuchWork, part, written);
    return weighs(count * per);
}

uint64_t blocks(int length, int blockSize) {
    if (length <= 0) return 0;
    if (blockSize <= 0) blockSize = 1;
    return static_cast<uint64_t>((length + blockSize - 1) / blockSize);
}

Weighed pbkdf2Work(const ASN1_TYPE* parameter, const X509_ALGOR* encryption, Part part) {
    OpenSSLOwner<PBKDF2PARAM, PBKDF2PARAM_free> kdf(
        static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), parameter)));
    if (!kdf) return toLibrary();
    const int prf = kdf->prf ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1;
    int digestNid = NID_undef;
    if (!EVP_PBE_find(EVP_PBE_TYPE_PRF, prf, nullptr, &digestNid, nullptr)) return toLibrary();
    if (kdf->salt && kdf->salt->type == V_ASN1_OCTET_STRING && !saltAdmitted(kdf->salt->value.octet_string))
        return over(Reason::SaltTooLong, part);
    uint64_t count = 0;
    if (!readCount(kdf->iter, count)) return over(Reason::CountNotAsWritten, part, written(kdf->iter));
    // One HMAC per iteration per output block of the digest.
    const EVP_CIPHER* cipher = EVP_get_cipherbyobj(encryption->algorithm);
    const EVP_MD* digest = EVP_get_digestbynid(digestNid);
    const int keyLength = cipher ? EVP_CIPHER_get_key_length(cipher) : EVP_MAX_KEY_LENGTH;
    const int digestSize = digest ? EVP_MD_get_size(digest) : 16;
    return cost(count, blocks(keyLength, digestSize), costOf(digestNid).hmac, part);
}

Weighed scryptWork(const ASN1_TYPE* parameter, Part part) {
    OpenSSLOwner<SCRYPT_PARAMS, SCRYPT_PARAMS_free> kdf(
        static_cast<SCRYPT_PARAMS*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), parameter)));
    if (!kdf) return toLibrary();
    if (!saltAdmitted(kdf->salt)) return over(Reason::SaltTooLong, part);
    uint64_t n = 0, r = 0, p = 0;
    if (!ASN1_INTEGER_get_uint64(&n, kdf->costParameter) || !ASN1_INTEGER_get_uint64(&r, kdf->blockSize) ||
        !ASN1_INTEGER_get_uint64(&p, kdf->parallelizationParameter))
        return over(Reason::CountNotAsWritten, part);
    // N·r·p block mixes; the library holds N·r itself to its memory limit.
    uint64_t units = 1;
    for (uint64_t factor : {n, r, p}) {
        if (factor == 0) return toLibrary();  // the library refuses such parameters
        if (factor > kMaxWork || units > kMaxWork / factor) return over(Reason::TooMuchWork, part);
        units *= factor;
    }
    return cost(units, 1, pwfacts::kScryptUnitCost, part);
}

bool isPkcs12Pbe(int nid) {
    return nid >= NID_pbe_WithSHA1And128BitRC4 && nid <= NID_pbe_WithSHA1And40BitRC2_CBC;
}

}  // namespace

Weighed derivationWork(const X509_ALGOR* algorithm, Part part) {
    if (algorithm == nullptr) return toLibrary();
    // Parameters of that size hold a salt past the limit: refused before
    // they are decoded (each decoding copies it).
    if (algorithm->parameter && algorithm->parameter->type == V_ASN1_SEQUENCE &&
        algorithm->parameter->value.sequence->length > static_cast<int>(kMaxSaltLength + kMaxParametersBesideSalt))
        return over(Reason::SaltTooLong, part);
    const int nid = OBJ_obj2nid(algorithm->algorithm);
    if (nid == NID_pbes2) {
        OpenSSLOwner<PBE2PARAM, PBE2PARAM_free> pbe2(
            static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter)));
        if (!pbe2) return toLibrary();
        const int kdf = OBJ_obj2nid(pbe2->keyfunc->algorithm);
        if (kdf == NID_id_pbkdf2) return pbkdf2Work(pbe2->keyfunc->parameter, pbe2->encryption, part);
        if (kdf == NID_id_scrypt) return scryptWork(pbe2->keyfunc->parameter, part);
        return toLibrary();
    }
    int cipherNid = NID_undef, digestNid = NID_undef;
    if (!EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, &cipherNid, &digestNid, nullptr)) return toLibrary();
    OpenSSLOwner<PBEPARAM, PBEPARAM_free> pbe(
        static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter)));
    if (!pbe) return toLibrary();
    if (!saltAdmitted(pbe->salt)) return over(Reason::SaltTooLong, part);
    uint64_t count = 0;
    if (!readCount(pbe->iter, count)) return over(Reason::CountNotAsWritten, part, written(pbe->iter));
    const uint64_t each = costOf(digestNid).hash;
    if (!isPkcs12Pbe(nid)) return cost(count, 1, each, part);  // PKCS#5 v1: one pass gives key and IV
    // PKCS#12: the key and the IV are derived apart, a pass per digest block.
    const EVP_CIPHER* cipher = EVP_get_cipherbynid(cipherNid);
    const EVP_MD* digest = EVP_get_digestbynid(digestNid);
    const int u = digest ? EVP_MD_get_size(digest) : 20;
    const int keyLength = cipher ? EVP_CIPHER_get_key_length(cipher) : EVP_MAX_KEY_LENGTH;
    const int ivLength = cipher ? EVP_CIPHER_get_iv_length(cipher) : EVP_MAX_IV_LENGTH;
    return cost(count, blocks(keyLength, u) + blocks(ivLength, u), each, part);
}

Weighed macWork(const PKCS12* p12, int tries) {
    if (!PKCS12_mac_present(p12)) return weighs(0);
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* salt = nullptr;
    const ASN1_INTEGER* iterations = nullptr;
    PKCS12_get0_mac(nullptr, &algorithm, &salt, &iterations, p12);
    const ASN1_OBJECT* digest = nullptr;
    if (algorithm) X509_ALGOR_get0(&digest, nullptr, nullptr, algorithm);
    if (!saltAdmitted(salt)) return over(Reason::SaltTooLong, Part::Mac);
    uint64_t count = 0;
    if (!readCount(iterations, count)) return over(Reason::CountNotAsWritten, Part::Mac, written(iterations));
    // The MAC key is one digest's size: one pass of the count per try.
    Outcome::Count asked;
    asked.given = true;
    asked.fits = true;
    asked.magnitude = count;
    return cost(count, static_cast<uint64_t>(tries), costOf(OBJ_obj2nid(digest)).hash, Part::Mac, asked);
}

uint64_t Plan::fixedWork() const {
    return workWithKey(firstKeyKnown ? firstKeyWork : 0);
}

uint64_t Plan::workWithKey(uint64_t keyWork) const {
    uint64_t tried = keyWork;
    for (uint64_t work : safeWork) tried += work;
    return macWork + aheadWork + tried * static_cast<uint64_t>(passwordTries);
}

Outcome planMac(PKCS12* p12, bool emptyPassword, Plan& plan) {
    // With an empty password the MAC may be tried twice, without a password
    // and with an empty one; without a MAC the same two tries fall on the
    // first derivation that fails.
    plan.mac = PKCS12_mac_present(p12) != 0;
    plan.passwordTries = emptyPassword && !plan.mac ? 2 : 1;
    const Weighed work = macWork(p12, emptyPassword ? 2 : 1);
    if (!work.outcome.isDone()) return work.outcome;
    plan.macWork = work.work;
    return Outcome::done();
}

namespace {

struct KeyScan {
    bool encryptedBefore = false;
    bool keySeen = false;
};

Outcome scanBags(const STACK_OF(PKCS12_SAFEBAG)* bags, KeyScan& scan, Plan& plan, int depth);

// The first key bag in the library's order is noted, and weighed when
// shrouded, where nothing encrypted precedes it (otherwise the walk weighs it
// when it meets it). Only that key is decrypted, as PKCS12_parse decrypts
// only the first: what a later one asks for is never derived, and counts for
// nothing. The first shrouded key in plain sight is kept for deriveAhead
// either way, with its weight when it has one within the limit.
Outcome scanBag(const PKCS12_SAFEBAG* bag, KeyScan& scan, Plan& plan, int depth) {
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_pkcs8ShroudedKeyBag: {
            const X509_ALGOR* algorithm = nullptr;
            if (const X509_SIG* sig = PKCS12_SAFEBAG_get0_pkcs8(bag)) X509_SIG_get0(sig, &algorithm, nullptr);
            const auto keepInSight = [&](uint64_t work) {
                if (scan.keySeen || algorithm == nullptr) return;
                plan.keyInSight.reset(X509_ALGOR_dup(algorithm));
                plan.keyInSightWork = work;
            };
            if (scan.keySeen || scan.encryptedBefore) {
                if (!scan.keySeen)
                    if (const Weighed work = derivationWork(algorithm, Part::Key); !work.outcome.isOverLimits())
                        keepInSight(work.work);
                scan.keySeen = true;
                return Outcome::done();
            }
            const Weighed work = derivationWork(algorithm, Part::Key);
            if (work.outcome.isOverLimits()) return work.outcome;
            plan.firstKeyKnown = true;
            plan.firstKeyWork = work.work;
            keepInSight(work.work);
            scan.keySeen = true;
            return Outcome::done();
        }
        case NID_keyBag:
            if (!scan.keySeen && !scan.encryptedBefore) plan.firstKeyKnown = true;
            scan.keySeen = true;
            return Outcome::done();
        case NID_safeContentsBag:
            return scanBags(PKCS12_SAFEBAG_get0_safes(bag), scan, plan, depth + 1);
        default:
            return Outcome::done();
    }
}

Outcome scanBags(const STACK_OF(PKCS12_SAFEBAG)* bags, KeyScan& scan, Plan& plan, int depth) {
    if (depth > kMaxNesting) return Outcome::refused(Reason::Unreadable);
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i)
        if (const Outcome scanned = scanBag(sk_PKCS12_SAFEBAG_value(bags, i), scan, plan, depth); !scanned.isDone())
            return scanned;
    return Outcome::done();
}

// Lends a safe's contents from the container's bytes, in place of the
// decoder's copy.
void lendContents(PKCS7* safe, const SafeBytes& bytes, BorrowedContents& borrowed) {
    if (OBJ_obj2nid(safe->type) == NID_pkcs7_data)
        borrowed.lend(safe->d.data, bytes.contents, bytes.contentsLength);
    else if (OBJ_obj2nid(safe->type) == NID_pkcs7_encrypted && safe->d.encrypted && safe->d.encrypted->enc_data)
        borrowed.lend(safe->d.encrypted->enc_data->enc_data, bytes.contents, bytes.contentsLength);
}

// The authenticated safes as PKCS12_unpack_authsafes decodes them (the
// container's data OCTET STRING, whose contents these bytes are), into the
// plan, their contents lent from the bytes. When every safe is a data or an
// encrypted one, in definite lengths, they are decoded one at a time, each
// lent before the next is decoded: a copy of every safe is never held at
// once, and none leaves a hole in the heap under the objects decoded after
// it. Each safe is the plan's before its contents are lent, so that the
// loans are returned before it is freed.
void decodeAuthSafes(const unsigned char* bytes, size_t length, Plan& plan) {
    bool oneByOne = false;
    const std::vector<SafeBytes> safes = safeBytes(bytes, length, oneByOne);
    if (!oneByOne) {
        const unsigned char* p = bytes;
        plan.authSafes.reset(reinterpret_cast<STACK_OF(PKCS7)*>(
            ASN1_item_d2i(nullptr, &p, static_cast<long>(length), ASN1_ITEM_rptr(PKCS12_AUTHSAFES))));
        for (int i = 0; plan.authSafes && i < sk_PKCS7_num(plan.authSafes.get()) && static_cast<size_t>(i) < safes.size();
             ++i)
            lendContents(sk_PKCS7_value(plan.authSafes.get(), i), safes[static_cast<size_t>(i)], plan.borrowed);
        return;
    }
    plan.authSafes.reset(sk_PKCS7_new_null());
    for (const SafeBytes& safe : safes) {
        if (!plan.authSafes) return;
        const unsigned char* p = safe.info;
        OpenSSLOwner<PKCS7, PKCS7_free> one(d2i_PKCS7(nullptr, &p, safe.infoLength));
        if (!one || p != safe.info + safe.infoLength || !sk_PKCS7_push(plan.authSafes.get(), one.get())) {
            plan.borrowed.giveBack();
            plan.authSafes.reset();
            return;
        }
        lendContents(one.release(), safe, plan.borrowed);
    }
}

}  // namespace

Outcome makePlan(const unsigned char* authSafeBytes, size_t authSafeLength, Plan& plan) {
    const Outcome unreadable = Outcome::refused(Reason::Unreadable);
    plan.elements = 0;
    if (const Outcome counted = countElements(authSafeBytes, authSafeLength, kMaxElements, plan.elements);
        !counted.isDone())
        return counted;
    decodeAuthSafes(authSafeBytes, authSafeLength, plan);
    if (!plan.authSafes) return unreadable;

    KeyScan scan;
    for (int i = 0; i < sk_PKCS7_num(plan.authSafes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(plan.authSafes.get(), i);
        plan.encrypted.push_back(false);
        plan.safeWork.push_back(0);
        switch (OBJ_obj2nid(safe->type)) {
            case NID_pkcs7_data: {
                if (safe->d.data == nullptr) return unreadable;
                const auto* contents = safe->d.data->data;
                const auto length = static_cast<size_t>(safe->d.data->length);
                if (const Outcome counted = countElements(contents, length, kMaxElements, plan.elements);
                    !counted.isDone())
                    return counted;
                // Read one bag at a time where forEachBag can, and not kept:
                // the walk reads them again.
                const auto scanOne = [&](BagVisit& visit) { return scanBag(visit.bag, scan, plan, 0); };
                if (const Outcome scanned = forEachBag(contents, length, scanOne); !scanned.isDone()) return scanned;
                break;
            }
            case NID_pkcs7_encrypted: {
                if (safe->d.encrypted == nullptr || safe->d.encrypted->enc_data == nullptr ||
                    safe->d.encrypted->enc_data->enc_data == nullptr)
                    return unreadable;
                const Weighed work = derivationWork(safe->d.encrypted->enc_data->algorithm, Part::Safe);
                if (work.outcome.isOverLimits()) return work.outcome;
                plan.encrypted.back() = true;
                plan.safeWork.back() = work.work;
                scan.encryptedBefore = true;
                break;
            }
            default:
                // the library passes over it
                break;
        }
    }
    if (!scan.keySeen && !scan.encryptedBefore) plan.firstKeyKnown = true;  // no key at all
    if (plan.fixedWork() > kMaxWork) return Outcome::overLimits(Reason::TooMuchWork);
    return Outcome::done();
}

Outcome admitContainer(const Located& container, bool emptyPassword, Plan& plan) {
    // The decoded container holds a copy of all the safes: it is freed
    // before their bags are decoded.
    const unsigned char* p = container.der;
    Pkcs12Owner p12(d2i_PKCS12(nullptr, &p, static_cast<long>(container.length)));
    if (!p12) return Outcome::refused(Reason::NotAContainer);
    if (const Outcome mac = planMac(p12.get(), emptyPassword, plan); !mac.isDone()) return mac;
    p12.reset();
    return makePlan(container.safes, container.safesLength, plan);
}

}  // namespace pkcs12
