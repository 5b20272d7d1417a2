#include "Pkcs12Work.h"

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

// A count as the library reads it (absent: 1, zero or less: it makes one
// pass or refuses); empty when it cannot be read or passes the limit.
std::optional<uint64_t> readCount(const ASN1_INTEGER* count) {
    if (count == nullptr) return 1;
    int64_t value = 0;
    if (!ASN1_INTEGER_get_int64(&value, count)) return std::nullopt;
    if (value > static_cast<int64_t>(kMaxIterations)) return std::nullopt;
    return value < 1 ? 1 : static_cast<uint64_t>(value);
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
    const std::optional<uint64_t> count = readCount(kdf->iter);
    if (!count) return std::nullopt;
    // One pass of the count per output block of the digest.
    const EVP_CIPHER* cipher = EVP_get_cipherbyobj(encryption->algorithm);
    const EVP_MD* digest = EVP_get_digestbynid(digestNid);
    const int keyLength = cipher ? EVP_CIPHER_get_key_length(cipher) : EVP_MAX_KEY_LENGTH;
    const int digestSize = digest ? EVP_MD_get_size(digest) : 16;
    return *count * std::max<uint64_t>(1, blocks(keyLength, digestSize));
}

std::optional<uint64_t> scryptWork(const ASN1_TYPE* parameter) {
    Owned<SCRYPT_PARAMS, SCRYPT_PARAMS_free> kdf(
        static_cast<SCRYPT_PARAMS*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), parameter)));
    if (!kdf) return 0;
    uint64_t n = 0, r = 0, p = 0;
    if (!ASN1_INTEGER_get_uint64(&n, kdf->costParameter) || !ASN1_INTEGER_get_uint64(&r, kdf->blockSize) ||
        !ASN1_INTEGER_get_uint64(&p, kdf->parallelizationParameter))
        return std::nullopt;
    // N·r·p, as many block mixes as PBKDF2 iterations take about the time.
    uint64_t work = 1;
    for (uint64_t factor : {n, r, p}) {
        if (factor == 0) return 0;  // the library refuses such parameters
        if (factor > kMaxIterations || work * factor > kMaxIterations) return std::nullopt;
        work *= factor;
    }
    return work;
}

bool isPkcs12Pbe(int nid) {
    return nid >= NID_pbe_WithSHA1And128BitRC4 && nid <= NID_pbe_WithSHA1And40BitRC2_CBC;
}

}  // namespace

std::optional<uint64_t> derivationWork(const X509_ALGOR* algorithm) {
    if (algorithm == nullptr) return 0;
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
    const std::optional<uint64_t> count = readCount(pbe->iter);
    if (!count) return std::nullopt;
    if (!isPkcs12Pbe(nid)) return *count;  // PKCS#5 v1: one pass gives key and IV
    // PKCS#12: the key and the IV are derived apart, a pass per digest block.
    const EVP_CIPHER* cipher = EVP_get_cipherbynid(cipherNid);
    const EVP_MD* digest = EVP_get_digestbynid(digestNid);
    const int u = digest ? EVP_MD_get_size(digest) : 20;
    const int keyLength = cipher ? EVP_CIPHER_get_key_length(cipher) : EVP_MAX_KEY_LENGTH;
    const int ivLength = cipher ? EVP_CIPHER_get_iv_length(cipher) : EVP_MAX_IV_LENGTH;
    return *count * std::max<uint64_t>(1, blocks(keyLength, u) + blocks(ivLength, u));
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
        if (header & 0x80) return Count::Malformed;
        if (++count > limit) return Count::TooMany;
        if (!(header & V_ASN1_CONSTRUCTED)) {
            p += length;
            continue;
        }
        if (depth > 64) return Count::Malformed;
        const Count inner = header == 0x21 ? countIn(p, end, true, count, limit, depth + 1)
                                           : countIn(p, p + length, false, count, limit, depth + 1);
        if (inner != Count::Ok) return inner;
    }
    return toEoc ? Count::Malformed : Count::Ok;
}

// Reads one definite-length header at p; the contents' start and length.
bool enter(const unsigned char*& p, const unsigned char* end, int wantTag, bool constructed, long& length) {
    int tag = 0, cls = 0;
    const int header = ASN1_get_object(&p, &length, &tag, &cls, end - p);
    if (header & 0x80) return false;
    if (header == 0x21) return false;  // indefinite
    if (((header & V_ASN1_CONSTRUCTED) != 0) != constructed) return false;
    const int wantClass = wantTag >= 0 ? V_ASN1_UNIVERSAL : V_ASN1_CONTEXT_SPECIFIC;
    return cls == wantClass && tag == (wantTag >= 0 ? wantTag : -wantTag - 1);
}

}  // namespace

bool locateAuthSafes(const unsigned char* der, size_t length, const unsigned char*& safes, size_t& safesLength) {
    if (der == nullptr || length == 0 || length > LONG_MAX) return false;
    const unsigned char* p = der;
    const unsigned char* end = der + length;
    long pfxLength = 0, n = 0;
    if (!enter(p, end, V_ASN1_SEQUENCE, true, pfxLength) || p + pfxLength != end) return false;
    // version
    if (!enter(p, end, V_ASN1_INTEGER, false, n)) return false;
    p += n;
    long infoLength = 0;
    if (!enter(p, end, V_ASN1_SEQUENCE, true, infoLength)) return false;
    const unsigned char* infoEnd = p + infoLength;
    if (!enter(p, infoEnd, V_ASN1_OBJECT, false, n)) return false;
    static const unsigned char kData[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
    if (n != static_cast<long>(sizeof kData) || std::memcmp(p, kData, sizeof kData) != 0) return false;
    p += n;
    if (!enter(p, infoEnd, -1, true, n)) return false;  // [0] EXPLICIT
    if (!enter(p, infoEnd, V_ASN1_OCTET_STRING, false, n) || p + n != infoEnd) return false;
    safes = p;
    safesLength = static_cast<size_t>(n);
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
    if (header & 0x80) return count;
    if (++count > limit) return std::nullopt;
    if (!(header & V_ASN1_CONSTRUCTED)) return count;
    const Count inner = header == 0x21 ? countIn(p, end, true, count, limit, 1)
                                       : countIn(p, p + elementLength, false, count, limit, 1);
    if (inner == Count::TooMany) return std::nullopt;
    return count;
}

std::optional<uint64_t> countVisibleElements(const unsigned char* safes, size_t length) {
    std::optional<uint64_t> count = countElements(safes, length, kMaxElements);
    if (!count) return std::nullopt;
    const unsigned char* p = safes;
    const unsigned char* end = safes + length;
    long n = 0;
    if (!enter(p, end, V_ASN1_SEQUENCE, true, n)) return count;
    end = p + n;
    static const unsigned char kData[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
    while (p < end) {
        long infoLength = 0;
        if (!enter(p, end, V_ASN1_SEQUENCE, true, infoLength)) return count;  // the library reads no further
        const unsigned char* infoEnd = p + infoLength;
        if (!enter(p, infoEnd, V_ASN1_OBJECT, false, n)) return count;
        const bool data = n == static_cast<long>(sizeof kData) && std::memcmp(p, kData, sizeof kData) == 0;
        p += n;
        if (data && enter(p, infoEnd, -1, true, n) && enter(p, infoEnd, V_ASN1_OCTET_STRING, false, n)) {
            const std::optional<uint64_t> inner = countElements(p, static_cast<size_t>(n), kMaxElements - *count);
            if (!inner) return std::nullopt;
            *count += *inner;
        }
        p = infoEnd;
    }
    return count;
}

uint64_t Plan::fixedWork() const {
    return workWithKey(firstKeyKnown ? firstKeyWork : 0);
}

uint64_t Plan::workWithKey(uint64_t keyWork) const {
    uint64_t total = macWork + keyWork;
    for (uint64_t work : safeWork) total += work;
    return total;
}

bool checkMac(PKCS12* p12, const char* password, const char*& decryptWith, const MacCheck& verify) {
    // As PKCS12_parse: an empty password may stand for no password at all
    // or for an empty one, and the MAC tells which.
    if (*password == '\0') {
        if (!PKCS12_mac_present(p12) || verify(p12, nullptr, 0))
            decryptWith = nullptr;
        else if (verify(p12, "", 0))
            decryptWith = "";
        else
            return false;
        return true;
    }
    decryptWith = password;
    return !PKCS12_mac_present(p12) || verify(p12, password, -1);
}

bool attributesReadable(const PKCS12_SAFEBAG* bag) {
    const ASN1_TYPE* name = PKCS12_SAFEBAG_get0_attr(bag, NID_friendlyName);
    if (name && name->type != V_ASN1_BMPSTRING) return false;
    const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
    if (id && id->type != V_ASN1_OCTET_STRING) return false;
    return true;
}

namespace {

struct KeyScan {
    bool encryptedBefore = false;
    bool keySeen = false;
};

bool scanBags(const STACK_OF(PKCS12_SAFEBAG)* bags, KeyScan& scan, Plan& plan, int depth);

// Every shrouded key bag in plain sight must be within the count; the first
// key bag in the library's order is noted when nothing encrypted precedes it.
bool scanBag(const PKCS12_SAFEBAG* bag, KeyScan& scan, Plan& plan, int depth) {
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_pkcs8ShroudedKeyBag: {
            const X509_ALGOR* algorithm = nullptr;
            if (const X509_SIG* sig = PKCS12_SAFEBAG_get0_pkcs8(bag)) X509_SIG_get0(sig, &algorithm, nullptr);
            const std::optional<uint64_t> work = derivationWork(algorithm);
            if (!work) return false;
            if (!scan.keySeen && !scan.encryptedBefore) {
                plan.firstKeyKnown = true;
                plan.firstKeyWork = *work;
            }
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
    if (depth > 64) return false;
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
    const unsigned char* p = bytes;
    long n = 0;
    if (!enter(p, bytes + length, V_ASN1_SEQUENCE, true, n)) return false;
    const unsigned char* end = p + n;
    // 1.2.840.113549.1.12.10.1.6
    static const unsigned char kSafeContentsBag[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x0c, 0x0a, 0x01, 0x06};
    while (p < end) {
        long bagLength = 0;
        if (!enter(p, end, V_ASN1_SEQUENCE, true, bagLength)) return false;
        const unsigned char* bagEnd = p + bagLength;
        if (!enter(p, bagEnd, V_ASN1_OBJECT, false, n)) return false;
        if (n == static_cast<long>(sizeof kSafeContentsBag) && std::memcmp(p, kSafeContentsBag, sizeof kSafeContentsBag) == 0)
            return false;
        p = bagEnd;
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
    const unsigned char* p = bytes;
    long n = 0;
    enter(p, bytes + length, V_ASN1_SEQUENCE, true, n);
    const unsigned char* end = p + n;
    while (p < end) {
        const unsigned char* start = p;
        long bagLength = 0;
        enter(p, end, V_ASN1_SEQUENCE, true, bagLength);
        p += bagLength;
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
    if (PKCS12_mac_present(p12)) {
        const ASN1_INTEGER* iterations = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12);
        const std::optional<uint64_t> count = readCount(iterations);
        if (!count) return false;
        // With an empty password the MAC may be tried twice.
        plan.macWork = *count * (emptyPassword ? 2 : 1);
    }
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
    const unsigned char* p = safes;
    const unsigned char* end = safes + length;
    long n = 0;
    if (!enter(p, end, V_ASN1_SEQUENCE, true, n)) return out;
    end = p + n;
    static const unsigned char kData[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
    static const unsigned char kEncrypted[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x06};
    bool allKnown = true;
    while (p < end) {
        const unsigned char* info = p;
        long infoLength = 0;
        if (!enter(p, end, V_ASN1_SEQUENCE, true, infoLength)) return out;
        const unsigned char* infoEnd = p + infoLength;
        out.push_back({info, static_cast<long>(infoEnd - info), false, nullptr, 0});
        SafeBytes& safe = out.back();
        if (!enter(p, infoEnd, V_ASN1_OBJECT, false, n)) return out;
        const bool data = n == static_cast<long>(sizeof kData) && std::memcmp(p, kData, sizeof kData) == 0;
        const bool encrypted = n == static_cast<long>(sizeof kEncrypted) && std::memcmp(p, kEncrypted, sizeof kEncrypted) == 0;
        safe.known = data || encrypted;
        allKnown = allKnown && safe.known;
        p += n;
        if (data && enter(p, infoEnd, -1, true, n) && enter(p, infoEnd, V_ASN1_OCTET_STRING, false, n)) {
            safe.contents = p;
            safe.contentsLength = static_cast<size_t>(n);
        }
        // [0] EncryptedData { version, EncryptedContentInfo { type, algorithm, [0] IMPLICIT ciphertext } }
        long dataLength = 0, contentLength = 0;
        if (encrypted && enter(p, infoEnd, -1, true, n) && enter(p, infoEnd, V_ASN1_SEQUENCE, true, dataLength)) {
            const unsigned char* dataEnd = p + dataLength;
            if (enter(p, dataEnd, V_ASN1_INTEGER, false, n) && (p += n, true) &&
                enter(p, dataEnd, V_ASN1_SEQUENCE, true, contentLength)) {
                const unsigned char* contentEnd = p + contentLength;
                if (enter(p, contentEnd, V_ASN1_OBJECT, false, n) && (p += n, true) &&
                    enter(p, contentEnd, V_ASN1_SEQUENCE, true, n) && (p += n, true) &&
                    enter(p, contentEnd, -1, false, n) && p + n == contentEnd) {
                    safe.contents = p;
                    safe.contentsLength = static_cast<size_t>(n);
                }
            }
        }
        p = infoEnd;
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

Verdict makePlan(PKCS12* p12, bool emptyPassword, const unsigned char* authSafeBytes, size_t authSafeLength,
                 Plan& plan) {
    if (p12 && !planMac(p12, emptyPassword, plan)) return Verdict::Refused;
    if (authSafeBytes) {
        const std::optional<uint64_t> elements = countElements(authSafeBytes, authSafeLength, kMaxElements);
        if (!elements) return Verdict::Refused;
        plan.elements = *elements;
        if (p12) {
            plan.authSafes.reset(PKCS12_unpack_authsafes(p12));
            bool complete = false;
            const std::vector<SafeBytes> safes = safeBytes(authSafeBytes, authSafeLength, complete);
            for (int i = 0; plan.authSafes && i < sk_PKCS7_num(plan.authSafes.get()) && static_cast<size_t>(i) < safes.size();
                 ++i)
                lendContents(sk_PKCS7_value(plan.authSafes.get(), i), safes[static_cast<size_t>(i)], plan.borrowed);
        } else {
            decodeAuthSafes(authSafeBytes, authSafeLength, plan);
        }
    } else if (p12) {
        plan.authSafes.reset(PKCS12_unpack_authsafes(p12));
    }
    if (!plan.authSafes) return Verdict::Refused;

    KeyScan scan;
    for (int i = 0; i < sk_PKCS7_num(plan.authSafes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(plan.authSafes.get(), i);
        plan.plainBags.emplace_back();
        plan.encrypted.push_back(false);
        plan.safeWork.push_back(0);
        switch (OBJ_obj2nid(safe->type)) {
            case NID_pkcs7_data: {
                if (safe->d.data == nullptr) return Verdict::Refused;
                const std::optional<uint64_t> elements =
                    countElements(safe->d.data->data, static_cast<size_t>(safe->d.data->length),
                                  kMaxElements - plan.elements);
                if (!elements) return Verdict::Refused;
                plan.elements += *elements;
                if (!plan.keepBags) {
                    const auto scanOne = [&](BagVisit& visit) { return scanBag(visit.bag, scan, plan, 0); };
                    if (!forEachBag(safe->d.data->data, static_cast<size_t>(safe->d.data->length), scanOne))
                        return Verdict::Refused;
                    break;
                }
                plan.plainBags.back().reset(PKCS12_unpack_p7data(safe));
                if (!plan.plainBags.back()) return Verdict::Refused;
                if (!scanBags(plan.plainBags.back().get(), scan, plan, 0)) return Verdict::Refused;
                break;
            }
            case NID_pkcs7_encrypted: {
                if (safe->d.encrypted == nullptr || safe->d.encrypted->enc_data == nullptr ||
                    safe->d.encrypted->enc_data->enc_data == nullptr)
                    return Verdict::Refused;
                const std::optional<uint64_t> work = derivationWork(safe->d.encrypted->enc_data->algorithm);
                if (!work) return Verdict::Refused;
                plan.encrypted.back() = true;
                plan.safeWork.back() = *work;
                scan.encryptedBefore = true;
                break;
            }
            default:
                plan.unknownSafe = true;  // the library passes over it
                break;
        }
    }
    if (!scan.keySeen && !scan.encryptedBefore) plan.firstKeyKnown = true;  // no key at all
    if (plan.fixedWork() > kMaxWork) return Verdict::Refused;
    return plan.unknownSafe ? Verdict::Unknown : Verdict::Admitted;
}

}  // namespace pkcs12
