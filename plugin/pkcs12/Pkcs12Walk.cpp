// The walk: the steps of PKCS12_parse, in its order and with its calls for
// the MAC, the safes and the bags, but reading an rsaEncryption key and the
// certificates with templates of their own. Those templates are the
// library's RSAPrivateKey, RSAPublicKey and Certificate structures, field
// for field, with the one difference that the certificate's public key is
// kept as an algorithm and bits, not decoded into a key object (which is
// where OpenSSL 3.0 builds a decoder). So a certificate is accepted and
// re-encoded exactly as d2i_X509 and i2d_X509 would, and the key that
// belongs to it is the one with the same modulus and exponent, which is
// what X509_check_private_key compares for RSA. Whatever those templates do
// not cover (another key type, an RSA-PSS key, an odd encoding) is handed to
// the library's own calls at that step, so no derivation is ever repeated.
#include <algorithm>
#include <climits>
#include <deque>
#include <utility>
#include <vector>

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include "Der.h"
#include "KeyPem.h"
#include "OpenSSLOwners.h"
#include "PemCapture.h"
#include "Pkcs12Derive.h"
#include "Pkcs12Paths.h"
#include "Pkcs12Work.h"

namespace {

struct PublicKeyInfo {
    X509_ALGOR* algorithm;
    ASN1_BIT_STRING* key;
};
struct CertificateBody {
    ASN1_INTEGER* version;
    ASN1_INTEGER* serialNumber;
    X509_ALGOR* signature;
    X509_NAME* issuer;
    X509_VAL* validity;
    X509_NAME* subject;
    PublicKeyInfo* key;
    ASN1_BIT_STRING* issuerUID;
    ASN1_BIT_STRING* subjectUID;
    STACK_OF(X509_EXTENSION)* extensions;
    ASN1_ENCODING enc;
};
struct Certificate {
    CertificateBody* body;
    X509_ALGOR* signatureAlgorithm;
    ASN1_BIT_STRING* signature;
};
struct RsaPublic {
    BIGNUM* n;
    BIGNUM* e;
};
struct RsaPrivate {
    int32_t version;
    BIGNUM* n;
    BIGNUM* e;
    BIGNUM* d;
    BIGNUM* p;
    BIGNUM* q;
    BIGNUM* dmp1;
    BIGNUM* dmq1;
    BIGNUM* iqmp;
};

ASN1_SEQUENCE(PublicKeyInfo) = {
    ASN1_SIMPLE(PublicKeyInfo, algorithm, X509_ALGOR),
    ASN1_SIMPLE(PublicKeyInfo, key, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(PublicKeyInfo)

// The tbsCertificate keeps its own encoding, as X509_CINF does.
ASN1_SEQUENCE_enc(CertificateBody, enc, 0) = {
    ASN1_EXP_OPT(CertificateBody, version, ASN1_INTEGER, 0),
    ASN1_SIMPLE(CertificateBody, serialNumber, ASN1_INTEGER),
    ASN1_SIMPLE(CertificateBody, signature, X509_ALGOR),
    ASN1_SIMPLE(CertificateBody, issuer, X509_NAME),
    ASN1_SIMPLE(CertificateBody, validity, X509_VAL),
    ASN1_SIMPLE(CertificateBody, subject, X509_NAME),
    ASN1_SIMPLE(CertificateBody, key, PublicKeyInfo),
    ASN1_IMP_OPT(CertificateBody, issuerUID, ASN1_BIT_STRING, 1),
    ASN1_IMP_OPT(CertificateBody, subjectUID, ASN1_BIT_STRING, 2),
    ASN1_EXP_SEQUENCE_OF_OPT(CertificateBody, extensions, X509_EXTENSION, 3),
} ASN1_SEQUENCE_END_enc(CertificateBody, CertificateBody)

ASN1_SEQUENCE(Certificate) = {
    ASN1_SIMPLE(Certificate, body, CertificateBody),
    ASN1_SIMPLE(Certificate, signatureAlgorithm, X509_ALGOR),
    ASN1_SIMPLE(Certificate, signature, ASN1_BIT_STRING),
} ASN1_SEQUENCE_END(Certificate)

ASN1_SEQUENCE(RsaPublic) = {
    ASN1_SIMPLE(RsaPublic, n, BIGNUM),
    ASN1_SIMPLE(RsaPublic, e, BIGNUM),
} ASN1_SEQUENCE_END(RsaPublic)

// Without the optional other primes: a key that has them goes to the library.
ASN1_SEQUENCE(RsaPrivate) = {
    ASN1_EMBED(RsaPrivate, version, INT32),
    ASN1_SIMPLE(RsaPrivate, n, BIGNUM),
    ASN1_SIMPLE(RsaPrivate, e, BIGNUM),
    ASN1_SIMPLE(RsaPrivate, d, CBIGNUM),
    ASN1_SIMPLE(RsaPrivate, p, CBIGNUM),
    ASN1_SIMPLE(RsaPrivate, q, CBIGNUM),
    ASN1_SIMPLE(RsaPrivate, dmp1, CBIGNUM),
    ASN1_SIMPLE(RsaPrivate, dmq1, CBIGNUM),
    ASN1_SIMPLE(RsaPrivate, iqmp, CBIGNUM),
} ASN1_SEQUENCE_END(RsaPrivate)

template <class T>
struct ItemOf;
template <>
struct ItemOf<Certificate> {
    static const ASN1_ITEM* item() { return ASN1_ITEM_rptr(Certificate); }
};
template <>
struct ItemOf<RsaPublic> {
    static const ASN1_ITEM* item() { return ASN1_ITEM_rptr(RsaPublic); }
};
template <>
struct ItemOf<RsaPrivate> {
    static const ASN1_ITEM* item() { return ASN1_ITEM_rptr(RsaPrivate); }
};

template <class T>
struct ItemDeleter {
    void operator()(T* value) const { ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(value), ItemOf<T>::item()); }
};
template <class T>
using ItemOwner = std::unique_ptr<T, ItemDeleter<T>>;

// d2i as the library calls it: one element, what follows ignored.
template <class T>
ItemOwner<T> decode(const unsigned char* bytes, long length) {
    const unsigned char* p = bytes;
    return ItemOwner<T>(reinterpret_cast<T*>(ASN1_item_d2i(nullptr, &p, length, ItemOf<T>::item())));
}

void freeBytes(unsigned char* bytes) {
    OPENSSL_free(bytes);
}
// Bytes that libcrypto allocated, given back even when a copy of them throws.
using BytesOwner = std::unique_ptr<unsigned char, OpenSSLDeleter<freeBytes>>;

template <class T>
std::string encode(const T* value) {
    unsigned char* der = nullptr;
    const int length = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE*>(value), &der, ItemOf<T>::item());
    BytesOwner owned(der);
    if (length <= 0) return {};
    return std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
}

using Pkcs8Owner = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSSLDeleter<PKCS8_PRIV_KEY_INFO_free>>;

// The certificate bytes inside a certificate bag's own encoding, where they
// are plainly DER there (definite lengths, a primitive OCTET STRING): what
// the decoder read them from. SafeBag { bagId, [0] CertBag { certId, [0]
// OCTET STRING } }.
bool certificateSpan(const unsigned char* bag, size_t length, const unsigned char*& der, size_t& derLength) {
    der::Reader all(bag, length), safeBag, value, certBag, certValue, octets;
    if (!(all.read(der::kSequence, safeBag) && safeBag.skip(der::kObject) && safeBag.read(der::kExplicit0, value) &&
          value.read(der::kSequence, certBag) && certBag.skip(der::kObject) &&
          certBag.read(der::kExplicit0, certValue) && certValue.read(der::kOctetString, octets)))
        return false;
    der = octets.begin();
    derLength = octets.size();
    return true;
}

// The same bytes from a bag decoded whole (the accessors hand out only a
// decoded certificate): read from its encoding.
bool certificateBytes(const PKCS12_SAFEBAG* bag, std::string& out) {
    unsigned char* encoded = nullptr;
    const int length = i2d_PKCS12_SAFEBAG(bag, &encoded);
    BytesOwner owned(encoded);
    const unsigned char* der = nullptr;
    size_t derLength = 0;
    if (length <= 0 || !certificateSpan(encoded, static_cast<size_t>(length), der, derLength)) return false;
    out.assign(reinterpret_cast<const char*>(der), derLength);
    return true;
}

class Walker {
public:
    Walker(const char* password, const pkcs12::Plan& plan, pkcs12::Wanted wanted)
        : password_(password), plan_(plan), whole_(wanted == pkcs12::Wanted::Whole) {}

    // One bag of a safe, in order; false: the library would refuse.
    bool visit(pkcs12::BagVisit& visit) { return bag(visit.bag, visit.owned, visit.bytes, visit.length, 0); }

    bool finish(pkcs12::Pem& out);

    // Candidates kept so far whose bytes lie in the bytes the bags were
    // read from (which must then live until finish).
    size_t lent() const { return lent_; }
    // A key met in an encrypted safe would pass the limits.
    bool overLimits() const { return overLimits_; }
    // Derivations started, and so what another password might change.
    void derived() { ++derivations_; }
    int derivations() const { return derivations_; }

private:
    // A certificate bag, kept as its certificate's bytes with what matching
    // it takes.
    struct Candidate {
        // In the bytes the bag was read from, or in owned.
        const unsigned char* lentBytes = nullptr;
        std::unique_ptr<std::string> owned;
        size_t length = 0;
        const unsigned char* bytes() const {
            return lentBytes ? lentBytes : reinterpret_cast<const unsigned char*>(owned->data());
        }
        bool read = false;      // read by the templates here
        bool rsa = false;       // an rsaEncryption key whose modulus and exponent were read
        bool unclear = false;   // left to X509_check_private_key
        BignumOwner n, e;       // for rsa, unless given up (read again from the bytes)
        CertificateOwner x509;  // when the library read it
    };

    bool bags(const STACK_OF(PKCS12_SAFEBAG)* bags, int depth) {
        for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i)
            if (!bag(sk_PKCS12_SAFEBAG_value(bags, i), nullptr, nullptr, 0, depth)) return false;
        return true;
    }
    bool bag(const PKCS12_SAFEBAG* bag, pkcs12::SafeBagOwner* owned, const unsigned char* bytes, size_t length,
             int depth);
    void keep(Candidate&& candidate);
    bool key(const PKCS8_PRIV_KEY_INFO* info);
    bool certificate(const PKCS12_SAFEBAG* bag, const unsigned char* bytes, size_t length);
    bool matches(Candidate& candidate, bool& match);
    std::string certificatePem(Candidate& candidate);
    std::string certificateDer(Candidate& candidate);
    std::string keyPem();

    const char* password_;
    const pkcs12::Plan& plan_;
    const bool whole_;  // every certificate kept, and a key of any kind
    bool haveKey_ = false;
    pkcs12::SafeBagOwner keyBag_;  // a plain key bag read alone: info_ points into it
    Pkcs8Owner ownedInfo_;
    const PKCS8_PRIV_KEY_INFO* info_ = nullptr;
    ItemOwner<RsaPrivate> rsa_;  // the key, when read here
    PkeyOwner pkey_;             // the key, when the library read it
    // A deque: thousands of certificates ahead of the key are kept without
    // a vector's doubling copy.
    std::deque<Candidate> candidates_;
    bool settled_ = false;  // a certificate read here matched the key read here
    size_t lent_ = 0;
    bool overLimits_ = false;
    int derivations_ = 0;
};

// finish() takes the first candidate that matches. Once the key is read
// here, a certificate read here is matched as it comes: one that does not
// match is not kept, and none after the first that does (unless every
// certificate is wanted: then they are all kept, the others for their bytes
// alone).
void Walker::keep(Candidate&& c) {
    if (settled_ && !whole_) return;
    bool match = false;
    if (rsa_ && !c.unclear && !settled_) {
        matches(c, match);
        if (!match && !whole_) return;
        settled_ = match;
    }
    // Most containers carry one to three certificates ahead of the key;
    // past a few, a candidate keeps only its bytes until it is matched.
    constexpr size_t kNumbersKept = 4;
    if ((!settled_ && candidates_.size() >= kNumbersKept) || (settled_ && !match)) {
        c.n.reset();
        c.e.reset();
    }
    if (c.lentBytes) ++lent_;
    candidates_.push_back(std::move(c));
}

bool Walker::bag(const PKCS12_SAFEBAG* bag, pkcs12::SafeBagOwner* owned, const unsigned char* bytes, size_t length,
                 int depth) {
    if (!pkcs12::attributesReadable(bag)) return false;
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
            if (haveKey_) return true;
            if (owned) keyBag_ = std::move(*owned);
            return key(PKCS12_SAFEBAG_get0_p8inf(bag));
        case NID_pkcs8ShroudedKeyBag: {
            if (haveKey_) return true;
            const X509_SIG* sig = PKCS12_SAFEBAG_get0_pkcs8(bag);
            if (sig == nullptr) return false;
            const X509_ALGOR* algorithm = nullptr;
            const ASN1_OCTET_STRING* ciphertext = nullptr;
            X509_SIG_get0(sig, &algorithm, &ciphertext);
            if (!plan_.firstKeyKnown && !plan_.ahead.encryptionKey(algorithm, password_)) {
                // Met only now: held to the limits before it is decrypted.
                const std::optional<uint64_t> work = pkcs12::derivationWork(algorithm);
                if (!work || plan_.workWithKey(*work) > pkcs12::kMaxWork) {
                    overLimits_ = true;
                    return false;
                }
            }
            // PKCS12_decrypt_skey: the key info decoded from the plain text.
            ++derivations_;
            pkcs12::PlainText plain;
            if (ciphertext == nullptr || !pkcs12::pbeDecrypt(algorithm, password_, ciphertext, plain, &plan_.ahead))
                return false;
            const unsigned char* p = plain.bytes();
            ownedInfo_.reset(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(plain.length())));
            if (!ownedInfo_) return false;
            return key(ownedInfo_.get());
        }
        case NID_certBag:
            if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) return true;
            return certificate(bag, bytes, length);
        case NID_safeContentsBag:
            return depth < pkcs12::kMaxNesting && bags(PKCS12_SAFEBAG_get0_safes(bag), depth + 1);
        default:
            return true;
    }
}

bool Walker::key(const PKCS8_PRIV_KEY_INFO* info) {
    haveKey_ = true;
    info_ = info;
    if (info == nullptr) return false;  // EVP_PKCS82PKEY refuses it too
    const ASN1_OBJECT* algorithm = nullptr;
    const unsigned char* bytes = nullptr;
    int length = 0;
    if (PKCS8_pkey_get0(&algorithm, &bytes, &length, nullptr, info) && OBJ_obj2nid(algorithm) == NID_rsaEncryption) {
        rsa_ = decode<RsaPrivate>(bytes, length);
        // A two-prime key of version 0 with every number set reads back the
        // same through the library; anything else is the library's to read.
        if (rsa_) {
            const RsaPrivate& k = *rsa_;
            for (const BIGNUM* number : {k.n, k.e, k.d, k.p, k.q, k.dmp1, k.dmq1, k.iqmp})
                if (BN_is_zero(number)) rsa_.reset();
            if (rsa_ && rsa_->version != 0) rsa_.reset();
        }
    }
    if (rsa_) return true;
    pkey_.reset(EVP_PKCS82PKEY(info));
    return pkey_ != nullptr;
}

// The modulus and exponent of a certificate's rsaEncryption key.
bool rsaNumbers(const Certificate& certificate, BignumOwner& n, BignumOwner& e) {
    const ASN1_BIT_STRING* key = certificate.body->key->key;
    ItemOwner<RsaPublic> numbers = decode<RsaPublic>(ASN1_STRING_get0_data(key), ASN1_STRING_length(key));
    if (!numbers) return false;
    n.reset(numbers->n);
    e.reset(numbers->e);
    numbers->n = numbers->e = nullptr;
    return true;
}

bool Walker::certificate(const PKCS12_SAFEBAG* bag, const unsigned char* bagBytes, size_t bagLength) {
    Candidate c;
    const unsigned char* der = nullptr;
    if (bagBytes && certificateSpan(bagBytes, bagLength, der, c.length)) {
        c.lentBytes = der;
    } else {
        c.owned = std::make_unique<std::string>();
        if (!certificateBytes(bag, *c.owned) || c.owned->size() > LONG_MAX) {
            c.owned.reset();
            c.x509.reset(PKCS12_SAFEBAG_get1_cert(bag));
            if (!c.x509) return false;
            c.unclear = true;
            keep(std::move(c));
            return true;
        }
        c.length = c.owned->size();
    }
    const unsigned char* start = c.bytes();
    ItemOwner<Certificate> read = decode<Certificate>(start, static_cast<long>(c.length));
    char name[80];
    // d2i_X509 also refuses a key algorithm it cannot name.
    if (read && OBJ_obj2txt(name, sizeof name, read->body->key->algorithm->algorithm, 0) > 0) {
        c.read = true;
        if (OBJ_obj2nid(read->body->key->algorithm->algorithm) == NID_rsaEncryption) {
            if (rsaNumbers(*read, c.n, c.e))
                c.rsa = true;
            else
                c.unclear = true;
        }
        keep(std::move(c));
        return true;
    }
    // Not read here: the library's own reading decides.
    c.unclear = true;
    const unsigned char* p = start;
    c.x509.reset(d2i_X509(nullptr, &p, static_cast<long>(c.length)));
    if (!c.x509) return false;
    keep(std::move(c));
    return true;
}

bool Walker::matches(Candidate& c, bool& match) {
    if (rsa_ && !c.unclear) {
        if (c.rsa && !c.n) {
            // Read as when it was kept.
            ItemOwner<Certificate> read = decode<Certificate>(c.bytes(), static_cast<long>(c.length));
            if (!read || !rsaNumbers(*read, c.n, c.e)) return false;
        }
        // Any key type but rsaEncryption decodes to another type of key,
        // which never equals an RSA one.
        match = c.rsa && BN_cmp(c.n.get(), rsa_->n) == 0 && BN_cmp(c.e.get(), rsa_->e) == 0;
        return true;
    }
    if (!c.x509) {
        // What PKCS12_SAFEBAG_get1_cert decodes.
        const unsigned char* p = c.bytes();
        c.x509.reset(d2i_X509(nullptr, &p, static_cast<long>(c.length)));
        if (!c.x509) return false;
    }
    if (!pkey_) {
        pkey_.reset(EVP_PKCS82PKEY(info_));
        if (!pkey_) return false;
    }
    ERR_set_mark();
    match = X509_check_private_key(c.x509.get(), pkey_.get()) == 1;
    ERR_pop_to_mark();
    return true;
}

// The certificate as i2d_X509 writes it: read by the templates here, or
// by the library where it was left to it.
std::string Walker::certificatePem(Candidate& c) {
    if (c.read) {
        ItemOwner<Certificate> read = decode<Certificate>(c.bytes(), static_cast<long>(c.length));
        return read ? pemBlock(PEM_STRING_X509, encode(read.get())) : std::string();
    }
    X509* found = c.x509.get();
    return pemText([found](BIO* bio) { return PEM_write_bio_X509(bio, found); });
}

// The certificate as i2d_X509 writes it, as certificatePem reads it.
std::string Walker::certificateDer(Candidate& c) {
    if (c.read) {
        ItemOwner<Certificate> read = decode<Certificate>(c.bytes(), static_cast<long>(c.length));
        return read ? encode(read.get()) : std::string();
    }
    unsigned char* der = nullptr;
    const int length = i2d_X509(c.x509.get(), &der);
    BytesOwner owned(der);
    return length > 0 ? std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(length)) : std::string();
}

// An rsaEncryption key in PKCS#1, as PKCS12_parse's key is written with
// PEM_write_bio_RSAPrivateKey; with every key wanted, any other kind in
// PKCS#8 (KeyPem.h), and otherwise none.
std::string Walker::keyPem() {
    if (rsa_) return pemBlock(PEM_STRING_RSA, encode(rsa_.get()));
    if (whole_ && !writtenAsPkcs1(pkey_.get())) return privateKeyPem(pkey_.get());
    RsaOwner rsa(EVP_PKEY_get1_RSA(pkey_.get()));  // none for another algorithm
    if (!rsa) return {};
    RSA* found = rsa.get();
    return pemText([found](BIO* bio) {
        return PEM_write_bio_RSAPrivateKey(bio, found, nullptr, nullptr, 0, nullptr, nullptr);
    });
}

bool Walker::finish(pkcs12::Pem& out) {
    if (!haveKey_) return true;  // no key: no certificate either
    size_t chosen = candidates_.size();
    for (size_t i = 0; i < candidates_.size(); ++i) {
        bool match = false;
        if (!matches(candidates_[i], match)) return false;
        if (!match) continue;
        if (whole_) {
            out.certificateDer = certificateDer(candidates_[i]);
            out.certificate = pemBlock(PEM_STRING_X509, out.certificateDer);
        } else {
            out.certificate = certificatePem(candidates_[i]);
        }
        chosen = i;
        break;
    }
    out.privateKey = keyPem();
    if (whole_) {
        for (size_t i = 0; i < candidates_.size(); ++i) {
            if (i == chosen) continue;
            std::string der = certificateDer(candidates_[i]);
            if (der.empty()) return false;
            out.others.push_back(std::move(der));
        }
    }
    return true;
}

// An encrypted safe decrypted as PKCS12_unpack_p7encdata does, with its
// elements counted before any is decoded. Its ciphertext, when not lent from
// the container, is given up as soon as it is decrypted.
bool decrypt(PKCS7* safe, const char* password, const pkcs12::Plan& plan, uint64_t& elements,
             pkcs12::PlainText& plain) {
    PKCS7_ENC_CONTENT* content = safe->d.encrypted->enc_data;
    if (!pkcs12::pbeDecrypt(content->algorithm, password, content->enc_data, plain, &plan.ahead)) return false;
    if (!plan.borrowed.lent(content->enc_data)) ASN1_STRING_set0(content->enc_data, nullptr, 0);  // frees what it replaces
    const std::optional<uint64_t> count = pkcs12::countElements(plain.bytes(), plain.length(), pkcs12::kMaxElements - elements);
    if (!count) return false;
    elements += *count;
    return true;
}

}  // namespace

namespace pkcs12 {

namespace {

// The walk of one container's safes with the password the MAC chose (or,
// without a MAC, the one tried), after the plan has admitted it.
Walked walkSafes(Plan& plan, const char* decryptWith, Pem& out, int& derivations, Wanted wanted) {
    Walker walker(decryptWith, plan, wanted);
    const auto visit = [&walker](BagVisit& bag) { return walker.visit(bag); };
    const auto failed = [&walker, &derivations] {
        derivations = walker.derivations();
        return walker.overLimits() ? Walked::OverLimits : Walked::Failed;
    };
    // What the key and the kept certificates point into: the safes decoded
    // whole, and the plain text of the encrypted safes read bag by bag (the
    // plain safes' bags lie in the container's bytes, or in the plan).
    std::vector<SafeBagsOwner> opened;
    std::vector<PlainText> plainTexts;
    uint64_t elements = plan.elements;
    for (int i = 0; i < sk_PKCS7_num(plan.authSafes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(plan.authSafes.get(), i);
        SafeBagsOwner whole;
        if (plan.encrypted[static_cast<size_t>(i)]) {
            PlainText plain;
            walker.derived();
            if (!decrypt(safe, decryptWith, plan, elements, plain)) return failed();
            const size_t lentBefore = walker.lent();
            if (!forEachBag(plain.bytes(), plain.length(), visit, &whole)) return failed();
            if (walker.lent() != lentBefore) plainTexts.push_back(std::move(plain));
        } else if (OBJ_obj2nid(safe->type) == NID_pkcs7_data) {
            // Read once already, when the plan was made.
            if (!forEachBag(safe->d.data->data, static_cast<size_t>(safe->d.data->length), visit, &whole))
                return failed();
        } else {
            continue;  // another content type: PKCS12_parse passes over it
        }
        if (whole) opened.push_back(std::move(whole));
    }
    Pem result;
    if (!walker.finish(result)) return failed();
    out = std::move(result);
    return Walked::Done;
}

}  // namespace

Walked walk(const unsigned char* der, size_t length, const char* password, Pem& out, Wanted wanted) {
    const unsigned char* safes = nullptr;
    size_t safesLength = 0;
    if (!locateAuthSafes(der, length, safes, safesLength)) return Walked::Failed;
    // Nothing is decoded from a container of more elements than the limit.
    if (!countVisibleElements(safes, safesLength)) return Walked::OverLimits;
    // The decoded container holds a copy of all the safes: it is freed
    // before their bags are decoded, and decoded again for the MAC once
    // they are freed.
    auto decodeContainer = [der, length] {
        const unsigned char* p = der;
        return Pkcs12Owner(d2i_PKCS12(nullptr, &p, static_cast<long>(length)));
    };
    const bool emptyPassword = *password == '\0';
    // Without a MAC, an empty password is tried as none first, then, if a
    // derivation with it failed, as an empty one (the plan counts both).
    for (const char* retry : {static_cast<const char*>(nullptr), ""}) {
        Pkcs12Owner p12 = decodeContainer();
        if (!p12) return Walked::Failed;
        Plan plan;
        if (!planMac(p12.get(), emptyPassword, plan)) return Walked::OverLimits;
        p12.reset();
        switch (makePlan(safes, safesLength, plan)) {
            case Verdict::OverLimits:
                return Walked::OverLimits;
            case Verdict::Unreadable:
                return Walked::Failed;
            case Verdict::Admitted:
                break;
        }
        p12 = decodeContainer();
        if (!p12) return Walked::Failed;
        deriveAhead(p12.get(), password, plan);
        const char* decryptWith = nullptr;
        if (!checkMac(p12.get(), safes, safesLength, password, decryptWith, &plan.ahead)) return Walked::Failed;
        p12.reset();
        if (retry != nullptr) decryptWith = retry;
        int derivations = 0;
        const Walked walked = walkSafes(plan, decryptWith, out, derivations, wanted);
        if (walked != Walked::Failed || plan.passwordTries < 2 || derivations == 0) return walked;
    }
    return Walked::Failed;
}

Walked openContainer(const unsigned char* der, size_t length, const char* password, Pem& out, Wanted wanted) {
    out = {};
    if (der == nullptr || length > INT_MAX) return Walked::Failed;
    const unsigned char* safes = nullptr;
    size_t safesLength = 0;
    if (locateAuthSafes(der, length, safes, safesLength)) return walk(der, length, password, out, wanted);
    // Bytes after a container in DER: d2i_PKCS12_bio reads the container
    // alone, and so does the walk, in place.
    der::Reader all(der, length), pfx;
    const size_t pfxLength = all.read(der::kSequence, pfx) ? static_cast<size_t>(all.begin() - der) : 0;
    if (pfxLength > 0 && pfxLength < length && locateAuthSafes(der, pfxLength, safes, safesLength))
        return walk(der, pfxLength, password, out, wanted);
    // Another encoding of the container (BER): decoded as d2i_PKCS12_bio
    // decodes it and walked in DER.
    Encoded reencoded;
    const Walked decoded = reencode(der, length, reencoded);
    if (decoded != Walked::Done) return decoded;
    return walk(reencoded.bytes.get(), reencoded.length, password, out, wanted);
}

Pem open(const unsigned char* der, size_t length, const char* password, Wanted wanted) {
    Pem out;
    if (openContainer(der, length, password, out, wanted) != Walked::Done) return {};
    return out;
}

}  // namespace pkcs12
