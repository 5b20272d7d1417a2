#include "Pkcs12Work.h"

#include "Der.h"
#include "Pkcs12Derive.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>

namespace pkcs12 {
namespace {

template <class T, auto Free>
using Owned = std::unique_ptr<T, OpenSSLDeleter<Free>>;

// A count as the library will act on it: absent, 1; written, an INTEGER of
// 1 to INT_MAX. Any other (zero, negative, wider than an int) the library
// would turn into another count, its low bits or a single pass: refused.
std::optional<uint64_t> readCount(const ASN1_INTEGER* count) {
    if (count == nullptr) return 1;
    int64_t value = 0;
    if (!ASN1_INTEGER_get_int64(&value, count)) return std::nullopt;
    if (value < 1 || value > INT_MAX) return std::nullopt;
    return static_cast<uint64_t>(value);
}

// What a PBE's parameters hold besides the salt (a PBES2's algorithm
// identifiers, counts, an IV) is well under this.
constexpr size_t kMaxParametersBesideSalt = 512;

bool saltAdmitted(const ASN1_STRING* salt) {
    return salt == nullptr || (salt->length >= 0 && static_cast<size_t>(salt->length) <= kMaxSaltLength);
}

// What one iteration costs here, in nanoseconds, per digest: one hash of a
// short input (a PKCS#12 or PKCS#5 v1 iteration) and one HMAC (a PBKDF2
// iteration), libcrypto 3.0 on this machine, one thread, rounded up.
struct IterationCost {
    int digest;
    uint64_t hash;
    uint64_t hmac;
};
constexpr IterationCost kIterationCosts[] = {
    {NID_md4, 160, 700},          {NID_md5, 300, 780},          {NID_md5_sha1, 330, 1050},
    {NID_sha1, 220, 620},         {NID_sha224, 230, 670},       {NID_sha256, 230, 690},
    {NID_sha384, 500, 1350},      {NID_sha512, 500, 1500},      {NID_sha512_224, 520, 1350},
    {NID_sha512_256, 530, 1350},  {NID_sha3_224, 880, 2100},    {NID_sha3_256, 880, 2050},
    {NID_sha3_384, 880, 2050},    {NID_sha3_512, 880, 2050},    {NID_blake2s256, 250, 1080},
    {NID_blake2b512, 420, 1320},  {NID_sm3, 420, 930},          {NID_ripemd160, 480, 1160},
    {NID_whirlpool, 1500, 3450},
};
// The command line's explanation of a refusal takes the cheapest entry as given.
static_assert([] {
    for (const IterationCost& cost : kIterationCosts)
        if (cost.hash < pwfacts::kCheapestIterationCost || cost.hmac < pwfacts::kCheapestIterationCost) return false;
    return true;
}());
// A digest not in the table weighs as the heaviest one.
constexpr IterationCost kUnknownCost = {NID_undef, 1500, 3450};
// One unit of scrypt's N·r·p (a block mix of 128 bytes), in nanoseconds.
constexpr uint64_t kScryptUnitCost = 500;

const IterationCost& costOf(int digestNid) {
    for (const IterationCost& cost : kIterationCosts)
        if (cost.digest == digestNid) return cost;
    return kUnknownCost;
}

// count × computations × cost, empty past kMaxWork.
std::optional<uint64_t> cost(uint64_t count, uint64_t computations, uint64_t each) {
    const uint64_t per = std::max<uint64_t>(1, computations) * each;
    if (count > kMaxWork / per) return std::nullopt;
    return count * per;
}

uint64_t blocks(int length, int blockSize) {
    if (length <= 0) return 0;
    if (blockSize <= 0) blockSize = 1;
    return static_cast<uint64_t>((length + blockSize - 1) / blockSize);
}

std::optional<uint64_t> pbkdf2Work(const ASN1_TYPE* parameter, const X509_ALGOR* encryption) {
    Owned<PBKDF2PARAM, PBKDF2PARAM_free> kdf(
        static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), parameter)));
    if (!kdf) return 0;
    const int prf = kdf->prf ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1;
    int digestNid = NID_undef;
    if (!EVP_PBE_find(EVP_PBE_TYPE_PRF, prf, nullptr, &digestNid, nullptr)) return 0;
    if (kdf->salt && kdf->salt->type == V_ASN1_OCTET_STRING && !saltAdmitted(kdf->salt->value.octet_string))
        return std::nullopt;
    const std::optional<uint64_t> count = readCount(kdf->iter);
    if (!count) return std::nullopt;
    // One HMAC per iteration per output block of the digest.
    const EVP_CIPHER* cipher = EVP_get_cipherbyobj(encryption->algorithm);
    const EVP_MD* digest = EVP_get_digestbynid(digestNid);
    const int keyLength = cipher ? EVP_CIPHER_get_key_length(cipher) : EVP_MAX_KEY_LENGTH;
    const int digestSize = digest ? EVP_MD_get_size(digest) : 16;
    return cost(*count, blocks(keyLength, digestSize), costOf(digestNid).hmac);
}

std::optional<uint64_t> scryptWork(const ASN1_TYPE* parameter) {
    Owned<SCRYPT_PARAMS, SCRYPT_PARAMS_free> kdf(
        static_cast<SCRYPT_PARAMS*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), parameter)));
    if (!kdf) return 0;
    if (!saltAdmitted(kdf->salt)) return std::nullopt;
    uint64_t n = 0, r = 0, p = 0;
    if (!ASN1_INTEGER_get_uint64(&n, kdf->costParameter) || !ASN1_INTEGER_get_uint64(&r, kdf->blockSize) ||
        !ASN1_INTEGER_get_uint64(&p, kdf->parallelizationParameter))
        return std::nullopt;
    // N·r·p block mixes; the library holds N·r itself to its memory limit.
    uint64_t units = 1;
    for (uint64_t factor : {n, r, p}) {
        if (factor == 0) return 0;  // the library refuses such parameters
        if (factor > kMaxWork || units > kMaxWork / factor) return std::nullopt;
        units *= factor;
    }
    return cost(units, 1, kScryptUnitCost);
}

bool isPkcs12Pbe(int nid) {
    return nid >= NID_pbe_WithSHA1And128BitRC4 && nid <= NID_pbe_WithSHA1And40BitRC2_CBC;
}

}  // namespace

std::optional<uint64_t> derivationWork(const X509_ALGOR* algorithm) {
    if (algorithm == nullptr) return 0;
    // Parameters of that size hold a salt past the limit: refused before
    // they are decoded (each decoding copies it).
    if (algorithm->parameter && algorithm->parameter->type == V_ASN1_SEQUENCE &&
        algorithm->parameter->value.sequence->length > static_cast<int>(kMaxSaltLength + kMaxParametersBesideSalt))
        return std::nullopt;
    const int nid = OBJ_obj2nid(algorithm->algorithm);
    if (nid == NID_pbes2) {
        Owned<PBE2PARAM, PBE2PARAM_free> pbe2(
            static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter)));
        if (!pbe2) return 0;
        const int kdf = OBJ_obj2nid(pbe2->keyfunc->algorithm);
        if (kdf == NID_id_pbkdf2) return pbkdf2Work(pbe2->keyfunc->parameter, pbe2->encryption);
        if (kdf == NID_id_scrypt) return scryptWork(pbe2->keyfunc->parameter);
        return 0;
    }
    int cipherNid = NID_undef, digestNid = NID_undef;
    if (!EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, &cipherNid, &digestNid, nullptr)) return 0;
    Owned<PBEPARAM, PBEPARAM_free> pbe(
        static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter)));
    if (!pbe) return 0;
    if (!saltAdmitted(pbe->salt)) return std::nullopt;
    const std::optional<uint64_t> count = readCount(pbe->iter);
    if (!count) return std::nullopt;
    const uint64_t each = costOf(digestNid).hash;
    if (!isPkcs12Pbe(nid)) return cost(*count, 1, each);  // PKCS#5 v1: one pass gives key and IV
    // PKCS#12: the key and the IV are derived apart, a pass per digest block.
    const EVP_CIPHER* cipher = EVP_get_cipherbynid(cipherNid);
    const EVP_MD* digest = EVP_get_digestbynid(digestNid);
    const int u = digest ? EVP_MD_get_size(digest) : 20;
    const int keyLength = cipher ? EVP_CIPHER_get_key_length(cipher) : EVP_MAX_KEY_LENGTH;
    const int ivLength = cipher ? EVP_CIPHER_get_iv_length(cipher) : EVP_MAX_IV_LENGTH;
    return cost(*count, blocks(keyLength, u) + blocks(ivLength, u), each);
}

std::optional<uint64_t> macWork(const PKCS12* p12, int tries) {
    if (!PKCS12_mac_present(p12)) return 0;
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* salt = nullptr;
    const ASN1_INTEGER* iterations = nullptr;
    PKCS12_get0_mac(nullptr, &algorithm, &salt, &iterations, p12);
    const ASN1_OBJECT* digest = nullptr;
    if (algorithm) X509_ALGOR_get0(&digest, nullptr, nullptr, algorithm);
    if (!saltAdmitted(salt)) return std::nullopt;
    const std::optional<uint64_t> count = readCount(iterations);
    if (!count) return std::nullopt;
    // The MAC key is one digest's size: one pass of the count per try.
    return cost(*count, static_cast<uint64_t>(tries), costOf(OBJ_obj2nid(digest)).hash);
}

namespace {

enum class Count { Ok, Malformed, TooMany };

// Counts the elements from p up to end (or an end-of-contents when untilEnd
// is false), entering constructed ones. What cannot be parsed is left
// uncounted: the library stops there too, or keeps it as raw bytes.
Count countIn(const unsigned char*& p, const unsigned char* end, bool toEoc, uint64_t& count, uint64_t limit,
              int depth) {
    while (p < end) {
        if (toEoc && end - p >= 2 && p[0] == 0 && p[1] == 0) {
            p += 2;
            return Count::Ok;
        }
        long length = 0;
        int tag = 0, cls = 0;
        const int header = ASN1_get_object(&p, &length, &tag, &cls, end - p);
        if (header & der::kHeaderError) return Count::Malformed;
        if (++count > limit) return Count::TooMany;
        if (!(header & V_ASN1_CONSTRUCTED)) {
            p += length;
            continue;
        }
        if (depth > kMaxNesting) return Count::Malformed;
        const Count inner = header == der::kIndefinite ? countIn(p, end, true, count, limit, depth + 1)
                                           : countIn(p, p + length, false, count, limit, depth + 1);
        if (inner != Count::Ok) return inner;
    }
    return toEoc ? Count::Malformed : Count::Ok;
}

}  // namespace

bool locateAuthSafes(const unsigned char* der, size_t length, const unsigned char*& safes, size_t& safesLength) {
    if (der == nullptr || length == 0 || length > LONG_MAX) return false;
    // PFX { version, ContentInfo { data, [0] EXPLICIT OCTET STRING }, MacData OPTIONAL }
    der::Reader all(der, length), pfx, info, content, octets;
    bool data = false;
    if (!all.read(der::kSequence, pfx) || !all.empty() || !pfx.skip(der::kInteger) || !pfx.read(der::kSequence, info) ||
        !info.readOid(der::oid::kData, data) || !data || !info.read(der::kExplicit0, content) ||
        !content.read(der::kOctetString, octets) || !content.empty() || !info.empty())
        return false;
    safes = octets.begin();
    safesLength = octets.size();
    return true;
}

std::optional<uint64_t> countElements(const unsigned char* bytes, size_t length, uint64_t limit) {
    uint64_t count = 0;
    if (bytes == nullptr || length == 0) return count;
    const unsigned char* p = bytes;
    const unsigned char* end = bytes + std::min<size_t>(length, LONG_MAX);
    // One element, as the library decodes one and ignores what follows.
    long elementLength = 0;
    int tag = 0, cls = 0;
    const int header = ASN1_get_object(&p, &elementLength, &tag, &cls, end - p);
    if (header & der::kHeaderError) return count;
    if (++count > limit) return std::nullopt;
    if (!(header & V_ASN1_CONSTRUCTED)) return count;
    const Count inner = header == der::kIndefinite ? countIn(p, end, true, count, limit, 1)
                                       : countIn(p, p + elementLength, false, count, limit, 1);
    if (inner == Count::TooMany) return std::nullopt;
    return count;
}

std::optional<uint64_t> countVisibleElements(const unsigned char* safes, size_t length) {
    std::optional<uint64_t> count = countElements(safes, length, kMaxElements);
    if (!count) return std::nullopt;
    der::Reader all(safes, length), list;
    if (!all.read(der::kSequence, list)) return count;
    while (!list.empty()) {
        der::Reader info, content, octets;
        bool data = false;
        // The library reads no further than a ContentInfo it cannot read.
        if (!list.read(der::kSequence, info) || !info.readOid(der::oid::kData, data)) return count;
        if (data && info.read(der::kExplicit0, content) && content.read(der::kOctetString, octets)) {
            const std::optional<uint64_t> inner = countElements(octets.begin(), octets.size(), kMaxElements - *count);
            if (!inner) return std::nullopt;
            *count += *inner;
        }
    }
    return count;
}

uint64_t Plan::fixedWork() const {
    return workWithKey(firstKeyKnown ? firstKeyWork : 0);
}

uint64_t Plan::workWithKey(uint64_t keyWork) const {
    uint64_t tried = keyWork;
    for (uint64_t work : safeWork) tried += work;
    return macWork + aheadWork + tried * static_cast<uint64_t>(passwordTries);
}

void deriveAhead(const PKCS12* p12, const char* password, Plan& plan) {
    if (*password == '\0' || !PKCS12_mac_present(p12) || plan.passwordTries != 1) return;
    std::vector<const X509_ALGOR*> encryptions;
    // The key first: of the safes, only the first few are derived ahead.
    const bool keyAdmitted =
        plan.keyInSight && (plan.firstKeyKnown || plan.fixedWork() + plan.keyInSightWork <= kMaxWork);
    if (keyAdmitted) encryptions.push_back(plan.keyInSight.get());
    for (int i = 0; i < sk_PKCS7_num(plan.authSafes.get()); ++i) {
        if (!plan.encrypted[static_cast<size_t>(i)]) continue;
        encryptions.push_back(sk_PKCS7_value(plan.authSafes.get(), i)->d.encrypted->enc_data->algorithm);
    }
    if (!plan.ahead.derive(p12, password, encryptions.data(), encryptions.size())) return;
    if (keyAdmitted && !plan.firstKeyKnown && plan.ahead.encryptionKey(plan.keyInSight.get(), password))
        plan.aheadWork = plan.keyInSightWork;
}

bool checkMac(PKCS12* p12, const unsigned char* authSafes, size_t authSafesLength, const char* password,
              const char*& decryptWith, const KeysAhead* ahead) {
    // As PKCS12_parse: an empty password may stand for no password at all
    // or for an empty one, and the MAC tells which.
    if (*password == '\0') {
        if (!PKCS12_mac_present(p12) || macMatches(p12, authSafes, authSafesLength, nullptr))
            decryptWith = nullptr;
        else if (macMatches(p12, authSafes, authSafesLength, ""))
            decryptWith = "";
        else
            return false;
        return true;
    }
    decryptWith = password;
    return !PKCS12_mac_present(p12) || macMatches(p12, authSafes, authSafesLength, password, ahead);
}

bool attributesReadable(const PKCS12_SAFEBAG* bag) {
    const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
    if (id && id->type != V_ASN1_OCTET_STRING) return false;
    return true;
}

namespace {

struct KeyScan {
    bool encryptedBefore = false;
    bool keySeen = false;
    bool overLimits = false;  // why a scan stopped, when it did
};

bool scanBags(const STACK_OF(PKCS12_SAFEBAG)* bags, KeyScan& scan, Plan& plan, int depth);

// The first key bag in the library's order is noted, and weighed when
// shrouded, where nothing encrypted precedes it (otherwise the walk weighs it
// when it meets it). Only that key is decrypted, as PKCS12_parse decrypts
// only the first: what a later one asks for is never derived, and counts for
// nothing. The first shrouded key in plain sight is kept for deriveAhead
// either way, with its weight when it has one within the limit.
bool scanBag(const PKCS12_SAFEBAG* bag, KeyScan& scan, Plan& plan, int depth) {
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
                if (const std::optional<uint64_t> work = scan.keySeen ? std::nullopt : derivationWork(algorithm))
                    keepInSight(*work);
                scan.keySeen = true;
                return true;
            }
            const std::optional<uint64_t> work = derivationWork(algorithm);
            if (!work) {
                scan.overLimits = true;
                return false;
            }
            plan.firstKeyKnown = true;
            plan.firstKeyWork = *work;
            keepInSight(*work);
            scan.keySeen = true;
            return true;
        }
        case NID_keyBag:
            if (!scan.keySeen && !scan.encryptedBefore) plan.firstKeyKnown = true;
            scan.keySeen = true;
            return true;
        case NID_safeContentsBag:
            return scanBags(PKCS12_SAFEBAG_get0_safes(bag), scan, plan, depth + 1);
        default:
            return true;
    }
}

bool scanBags(const STACK_OF(PKCS12_SAFEBAG)* bags, KeyScan& scan, Plan& plan, int depth) {
    if (depth > kMaxNesting) return false;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i)
        if (!scanBag(sk_PKCS12_SAFEBAG_value(bags, i), scan, plan, depth)) return false;
    return true;
}

}  // namespace

BorrowedContents::~BorrowedContents() {
    giveBack();
}

void BorrowedContents::giveBack() {
    for (ASN1_OCTET_STRING* string : strings_) {
        string->data = nullptr;
        string->length = 0;
    }
    strings_.clear();
}

void BorrowedContents::lend(ASN1_OCTET_STRING* string, const unsigned char* bytes, size_t length) {
    if (string == nullptr || bytes == nullptr || string->length < 0 || static_cast<size_t>(string->length) != length ||
        (length > 0 && std::memcmp(string->data, bytes, length) != 0))
        return;
    strings_.reserve(strings_.size() + 1);
    OPENSSL_free(string->data);
    string->data = const_cast<unsigned char*>(bytes);
    strings_.push_back(string);
}

bool BorrowedContents::lent(const ASN1_OCTET_STRING* string) const {
    return std::find(strings_.begin(), strings_.end(), string) != strings_.end();
}

namespace {

// Whether a SafeContents can be decoded bag by bag with the same outcome as
// whole: a definite-length SEQUENCE of definite-length SEQUENCEs, each
// starting with an OBJECT IDENTIFIER other than a nested safe's (the
// library's depth limit counts from the list, and only nesting comes near
// it). Anything else is decoded whole.
bool bagByBag(const unsigned char* bytes, size_t length) {
    if (bytes == nullptr || length == 0 || length > LONG_MAX) return false;
    der::Reader all(bytes, length), list;
    if (!all.read(der::kSequence, list)) return false;
    while (!list.empty()) {
        der::Reader bag;
        bool nested = false;
        if (!list.read(der::kSequence, bag) || !bag.readOid(der::oid::kSafeContentsBag, nested) || nested) return false;
    }
    return true;
}

}  // namespace

bool forEachBag(const unsigned char* bytes, size_t length, const std::function<bool(BagVisit&)>& visit,
                SafeBagsOwner* whole) {
    if (!bagByBag(bytes, length)) {
        const unsigned char* p = bytes;
        SafeBagsOwner bags(reinterpret_cast<STACK_OF(PKCS12_SAFEBAG)*>(ASN1_item_d2i(
            nullptr, &p, static_cast<long>(std::min<size_t>(length, LONG_MAX)), ASN1_ITEM_rptr(PKCS12_SAFEBAGS))));
        if (!bags) return false;
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags.get()); ++i) {
            BagVisit one{sk_PKCS12_SAFEBAG_value(bags.get(), i), nullptr, nullptr, 0};
            if (!visit(one)) return false;
        }
        if (whole) *whole = std::move(bags);
        return true;
    }
    der::Reader all(bytes, length), list;
    all.read(der::kSequence, list);
    while (!list.empty()) {
        const unsigned char* start = list.begin();
        der::Reader contents;
        list.read(der::kSequence, contents);
        const unsigned char* p = list.begin();
        const long total = static_cast<long>(p - start);
        const unsigned char* in = start;
        SafeBagOwner bag(d2i_PKCS12_SAFEBAG(nullptr, &in, total));
        if (!bag || in != p) return false;
        BagVisit one{bag.get(), &bag, start, static_cast<size_t>(total)};
        if (!visit(one)) return false;
    }
    return true;
}

bool planMac(PKCS12* p12, bool emptyPassword, Plan& plan) {
    // With an empty password the MAC may be tried twice, without a password
    // and with an empty one; without a MAC the same two tries fall on the
    // first derivation that fails.
    const bool mac = PKCS12_mac_present(p12) != 0;
    plan.passwordTries = emptyPassword && !mac ? 2 : 1;
    const std::optional<uint64_t> work = macWork(p12, emptyPassword ? 2 : 1);
    if (!work) return false;
    plan.macWork = *work;
    return true;
}

namespace {

// A safe in the encoded authenticated safes: its ContentInfo, and the bytes
// the library decodes its contents into, a plain safe's contents or an
// encrypted safe's ciphertext (null for the others and where the encoding
// is not plainly DER).
struct SafeBytes {
    const unsigned char* info = nullptr;
    long infoLength = 0;
    bool known = false;  // a data or an encrypted-data safe
    const unsigned char* contents = nullptr;
    size_t contentsLength = 0;
};

// The safes in order; complete when the list and every ContentInfo in it
// have definite lengths and each is of a known type.
std::vector<SafeBytes> safeBytes(const unsigned char* safes, size_t length, bool& complete) {
    complete = false;
    std::vector<SafeBytes> out;
    der::Reader all(safes, length), list;
    if (!all.read(der::kSequence, list)) return out;
    bool allKnown = true;
    while (!list.empty()) {
        const unsigned char* start = list.begin();
        der::Reader info;
        if (!list.read(der::kSequence, info)) return out;
        out.push_back({start, static_cast<long>(list.begin() - start), false, nullptr, 0});
        SafeBytes& safe = out.back();
        bool data = false, encrypted = false;
        der::Reader type = info;
        if (!type.readOid(der::oid::kData, data) || !info.readOid(der::oid::kEncryptedData, encrypted)) return out;
        safe.known = data || encrypted;
        allKnown = allKnown && safe.known;
        der::Reader content, octets;
        if (data && info.read(der::kExplicit0, content) && content.read(der::kOctetString, octets)) {
            safe.contents = octets.begin();
            safe.contentsLength = octets.size();
        }
        // [0] EncryptedData { version, EncryptedContentInfo { type, algorithm, [0] IMPLICIT ciphertext } }
        der::Reader encryptedData, encryptedContent, ciphertext;
        if (encrypted && info.read(der::kExplicit0, content) && content.read(der::kSequence, encryptedData) &&
            encryptedData.skip(der::kInteger) && encryptedData.read(der::kSequence, encryptedContent) &&
            encryptedContent.skip(der::kObject) && encryptedContent.skip(der::kSequence) &&
            encryptedContent.read(der::kImplicit0, ciphertext) && encryptedContent.empty()) {
            safe.contents = ciphertext.begin();
            safe.contentsLength = ciphertext.size();
        }
    }
    complete = allKnown;
    return out;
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
        for (int i = 0; plan.authSafes && i < sk_PKCS7_num(plan.authSafes.get()) && static_cast<size_t>(i) < safes.size(); ++i)
            lendContents(sk_PKCS7_value(plan.authSafes.get(), i), safes[static_cast<size_t>(i)], plan.borrowed);
        return;
    }
    plan.authSafes.reset(sk_PKCS7_new_null());
    for (const SafeBytes& safe : safes) {
        if (!plan.authSafes) return;
        const unsigned char* p = safe.info;
        Owned<PKCS7, PKCS7_free> one(d2i_PKCS7(nullptr, &p, safe.infoLength));
        if (!one || p != safe.info + safe.infoLength || !sk_PKCS7_push(plan.authSafes.get(), one.get())) {
            plan.borrowed.giveBack();
            plan.authSafes.reset();
            return;
        }
        lendContents(one.release(), safe, plan.borrowed);
    }
}

}  // namespace

Verdict makePlan(const unsigned char* authSafeBytes, size_t authSafeLength, Plan& plan) {
    const std::optional<uint64_t> elements = countElements(authSafeBytes, authSafeLength, kMaxElements);
    if (!elements) return Verdict::OverLimits;
    plan.elements = *elements;
    decodeAuthSafes(authSafeBytes, authSafeLength, plan);
    if (!plan.authSafes) return Verdict::Unreadable;

    KeyScan scan;
    for (int i = 0; i < sk_PKCS7_num(plan.authSafes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(plan.authSafes.get(), i);
        plan.encrypted.push_back(false);
        plan.safeWork.push_back(0);
        switch (OBJ_obj2nid(safe->type)) {
            case NID_pkcs7_data: {
                if (safe->d.data == nullptr) return Verdict::Unreadable;
                const std::optional<uint64_t> elements =
                    countElements(safe->d.data->data, static_cast<size_t>(safe->d.data->length),
                                  kMaxElements - plan.elements);
                if (!elements) return Verdict::OverLimits;
                plan.elements += *elements;
                // Read one bag at a time where forEachBag can, and not kept:
                // the walk reads them again.
                const auto scanOne = [&](BagVisit& visit) { return scanBag(visit.bag, scan, plan, 0); };
                if (!forEachBag(safe->d.data->data, static_cast<size_t>(safe->d.data->length), scanOne))
                    return scan.overLimits ? Verdict::OverLimits : Verdict::Unreadable;
                break;
            }
            case NID_pkcs7_encrypted: {
                if (safe->d.encrypted == nullptr || safe->d.encrypted->enc_data == nullptr ||
                    safe->d.encrypted->enc_data->enc_data == nullptr)
                    return Verdict::Unreadable;
                const std::optional<uint64_t> work = derivationWork(safe->d.encrypted->enc_data->algorithm);
                if (!work) return Verdict::OverLimits;
                plan.encrypted.back() = true;
                plan.safeWork.back() = *work;
                scan.encryptedBefore = true;
                break;
            }
            default:
                // the library passes over it
                break;
        }
    }
    if (!scan.keySeen && !scan.encryptedBefore) plan.firstKeyKnown = true;  // no key at all
    if (plan.fixedWork() > kMaxWork) return Verdict::OverLimits;
    return Verdict::Admitted;
}

}  // namespace pkcs12
