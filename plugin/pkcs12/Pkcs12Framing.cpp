/*
 * Walks the ASN.1 framing of a container in the caller's own bytes and hands out pointers into
 * them, which are good only as long as those bytes are. The counting functions add to one running
 * count that the caller passes in, so a limit can hold over several calls. safeBytes and
 * certificateSpan find spans of the kind BorrowedContents puts in place of a decoder's copy.
 * forEachBag asks bagByBag whether a safe can be decoded one bag at a time, and decodes it whole
 * otherwise.
 */
#include "Pkcs12Framing.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include <openssl/asn1t.h>

#include "Der.h"
#include "Pkcs12Limits.h"

namespace pkcs12 {
namespace {

// Malformed and TooMany are kept apart because countElements refuses only the second; the first
// merely ends the count.
enum class Count { Ok, Malformed, TooMany };

// Counts the elements in what the reader holds (up to an end-of-contents
// when toEoc), entering constructed ones.
Count countIn(der::Reader& in, bool toEoc, uint64_t& count, uint64_t limit, int depth) {
    while (!in.empty()) {
        if (toEoc && in.skipEndOfContents()) return Count::Ok;
        der::Header header;
        der::Reader contents;
        if (!in.enter(header, contents)) return Count::Malformed;
        // Raised before the test, so with a limit of 3 the fourth element stops the walk and
        // leaves the count at 4.
        if (++count > limit) return Count::TooMany;
        if (!header.constructed) continue;
        // Bounds the recursion, and with it the stack. Past the limit the count ends as it does
        // for bytes that do not parse.
        if (depth > pwfacts::kMaxPkcs12Nesting) return Count::Malformed;
        const Count inner = countIn(contents, header.indefinite, count, limit, depth + 1);
        if (inner != Count::Ok) return inner;
        // The end of an indefinite length is known only once its contents have been walked, so the
        // outer reader is moved on here; for a definite length, enter has done so already.
        if (header.indefinite) in.resumeAfter(contents);
    }
    // Running out of bytes is the normal end of a definite length, but means a missing
    // end-of-contents in an indefinite one.
    return toEoc ? Count::Malformed : Count::Ok;
}

Outcome tooMany() {
    return Outcome::overLimits(Outcome::Reason::TooManyElements);
}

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

bool locateAuthSafes(const unsigned char* der, size_t length, Located& out) {
    if (der == nullptr || length == 0 || length > LONG_MAX) return false;
    // PFX { version, ContentInfo { data, [0] EXPLICIT OCTET STRING }, MacData OPTIONAL }
    der::Reader all(der, length), pfx, info, content, octets;
    bool data = false;
    // What follows the ContentInfo in pfx, the optional MacData, is left unread, so pfx is not
    // tested for being empty; the container, info and content must have nothing left over. out is
    // written only on success.
    if (!all.read(der::kSequence, pfx) || !all.empty() || !pfx.skip(der::kInteger) || !pfx.read(der::kSequence, info) ||
        !info.readOid(der::oid::kData, data) || !data || !info.read(der::kExplicit0, content) ||
        !content.read(der::kOctetString, octets) || !content.empty() || !info.empty())
        return false;
    out = {der, length, octets.begin(), octets.size()};
    return true;
}

size_t firstElementLength(const unsigned char* bytes, size_t length) {
    der::Reader all(bytes, length), first;
    // The reader now stands behind the element, so the distance covers header and contents: 30 03
    // 02 01 05 FF gives 5, the last byte left out.
    return all.read(der::kSequence, first) ? static_cast<size_t>(all.begin() - bytes) : 0;
}

Outcome countElements(const unsigned char* bytes, size_t length, uint64_t limit, uint64_t& count) {
    if (bytes == nullptr || length == 0) return Outcome::done();
    // One element, as the library decodes one and ignores what follows.
    der::Reader all(bytes, length);
    der::Header header;
    der::Reader contents;
    if (!all.enter(header, contents)) return Outcome::done();
    if (++count > limit) return tooMany();
    if (!header.constructed) return Outcome::done();
    // A malformed inside still ends as done, and what was counted up to there stays in count. The
    // bytes 30 06 02 01 05 02 01 07 add 3: the sequence and its two integers.
    if (countIn(contents, header.indefinite, count, limit, 1) == Count::TooMany) return tooMany();
    return Outcome::done();
}

Outcome countVisibleElements(const unsigned char* safes, size_t length, uint64_t& count) {
    const uint64_t limit = pwfacts::kMaxPkcs12Elements;
    if (const Outcome outer = countElements(safes, length, limit, count); !outer.isDone()) return outer;
    der::Reader all(safes, length), list;
    if (!all.read(der::kSequence, list)) return Outcome::done();
    while (!list.empty()) {
        der::Reader info, content, octets;
        bool data = false;
        // The library reads no further than a ContentInfo it cannot read.
        if (!list.read(der::kSequence, info) || !info.readOid(der::oid::kData, data)) return Outcome::done();
        // The pass above took a plain safe's OCTET STRING as one element; its contents are an
        // encoding of their own and are added here to the same count. An encrypted safe is
        // skipped, as its ciphertext shows no elements.
        if (data && info.read(der::kExplicit0, content) && content.read(der::kOctetString, octets))
            if (const Outcome inner = countElements(octets.begin(), octets.size(), limit, count); !inner.isDone())
                return inner;
    }
    return Outcome::done();
}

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
        // Reading the identifier moves the reader past it, so the first test runs on a copy; the
        // second moves info itself on to the contents.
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
        // An encrypted safe in another form keeps null contents but still counts as known, so
        // complete can be true while contents are missing: test the pointer for each safe.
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

bool certificateSpan(const unsigned char* bag, size_t length, const unsigned char*& der, size_t& derLength) {
    der::Reader all(bag, length), safeBag, value, certBag, certValue, octets;
    // The bag's and the certificate's types are stepped over, not compared, so the caller must
    // already know that this is a certificate bag. Attributes after the value are ignored.
    if (!(all.read(der::kSequence, safeBag) && safeBag.skip(der::kObject) && safeBag.read(der::kExplicit0, value) &&
          value.read(der::kSequence, certBag) && certBag.skip(der::kObject) &&
          certBag.read(der::kExplicit0, certValue) && certValue.read(der::kOctetString, octets)))
        return false;
    der = octets.begin();
    derLength = octets.size();
    return true;
}

BorrowedContents::~BorrowedContents() {
    giveBack();
}

void BorrowedContents::giveBack() {
    for (ASN1_OCTET_STRING* string : strings_) {
        // The strings must still be alive here. With null data, freeing them later does not touch
        // the lent bytes.
        string->data = nullptr;
        string->length = 0;
    }
    strings_.clear();
}

void BorrowedContents::lend(ASN1_OCTET_STRING* string, const unsigned char* bytes, size_t length) {
    if (string == nullptr || bytes == nullptr || string->length < 0 || static_cast<size_t>(string->length) != length ||
        (length > 0 && std::memcmp(string->data, bytes, length) != 0))
        return;
    // Growing the vector can throw, so it comes before the string is changed: otherwise the string
    // could point at lent bytes with no entry to return them.
    strings_.reserve(strings_.size() + 1);
    OPENSSL_free(string->data);
    string->data = const_cast<unsigned char*>(bytes);
    strings_.push_back(string);
}

bool BorrowedContents::lent(const ASN1_OCTET_STRING* string) const {
    return std::find(strings_.begin(), strings_.end(), string) != strings_.end();
}

Outcome forEachBag(const unsigned char* bytes, size_t length, const std::function<Outcome(BagVisit&)>& visit,
                   SafeBagsOwner* whole) {
    const Outcome unreadable = Outcome::refused(Outcome::Reason::Unreadable);
    if (!bagByBag(bytes, length)) {
        const unsigned char* p = bytes;
        SafeBagsOwner bags(reinterpret_cast<STACK_OF(PKCS12_SAFEBAG)*>(ASN1_item_d2i(
            nullptr, &p, static_cast<long>(std::min<size_t>(length, LONG_MAX)), ASN1_ITEM_rptr(PKCS12_SAFEBAGS))));
        if (!bags) return unreadable;
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags.get()); ++i) {
            BagVisit one{sk_PKCS12_SAFEBAG_value(bags.get(), i), nullptr, nullptr, 0};
            if (const Outcome visited = visit(one); !visited.isDone()) return visited;
        }
        // Handed over only after the last visit answered done. If a visit stops early the stack is
        // freed on return, and pointers into its bags go with it.
        if (whole) *whole = std::move(bags);
        return Outcome::done();
    }
    der::Reader all(bytes, length), list;
    // The results of this read and the one in the loop are not tested, since bagByBag has already
    // read the same bytes in the same way.
    all.read(der::kSequence, list);
    while (!list.empty()) {
        const unsigned char* start = list.begin();
        der::Reader contents;
        list.read(der::kSequence, contents);
        const unsigned char* p = list.begin();
        const long total = static_cast<long>(p - start);
        const unsigned char* in = start;
        SafeBagOwner bag(d2i_PKCS12_SAFEBAG(nullptr, &in, total));
        // The decoder must end exactly where the framing says the bag ends; a difference means the
        // two read the bytes differently, and the safe is refused.
        if (!bag || in != p) return unreadable;
        BagVisit one{bag.get(), &bag, start, static_cast<size_t>(total)};
        if (const Outcome visited = visit(one); !visited.isDone()) return visited;
    }
    return Outcome::done();
}

}  // namespace pkcs12
