// The library path: d2i_PKCS12_bio and PKCS12_parse, behind the same limits
// as the walk.
#include <climits>

#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include "OpenSSLOwners.h"
#include "Pkcs12Paths.h"
#include "Pkcs12Work.h"

namespace pkcs12 {
namespace {

// The first key bag in PKCS12_parse's order, or none.
const PKCS12_SAFEBAG* firstKeyBag(const STACK_OF(PKCS12_SAFEBAG)* bags, int depth = 0) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        const int nid = PKCS12_SAFEBAG_get_nid(bag);
        if (nid == NID_keyBag || nid == NID_pkcs8ShroudedKeyBag) return bag;
        if (nid == NID_safeContentsBag && depth < 64) {
            if (const PKCS12_SAFEBAG* inner = firstKeyBag(PKCS12_SAFEBAG_get0_safes(bag), depth + 1)) return inner;
        }
    }
    return nullptr;
}

// When an encrypted safe comes before the first key bag in sight, the key
// may lie inside it, and PKCS12_parse would decrypt it unasked: the safes
// are opened here first to hold that key to the limits. False: refused (a
// MAC or a safe that does not open would make PKCS12_parse fail as well).
bool hiddenKeyAdmitted(PKCS12* p12, const char* password, const Plan& plan) {
    const char* decryptWith = nullptr;
    if (!checkMac(p12, password, decryptWith)) return false;
    for (int i = 0; i < sk_PKCS7_num(plan.authSafes.get()); ++i) {
        const size_t index = static_cast<size_t>(i);
        SafeBagsOwner opened;
        const STACK_OF(PKCS12_SAFEBAG)* bags = plan.plainBags[index].get();
        if (plan.encrypted[index]) {
            opened.reset(PKCS12_unpack_p7encdata(sk_PKCS7_value(plan.authSafes.get(), i), decryptWith, -1));
            if (!opened) return false;
            bags = opened.get();
        }
        const PKCS12_SAFEBAG* key = firstKeyBag(bags);
        if (key == nullptr) continue;
        if (PKCS12_SAFEBAG_get_nid(key) == NID_keyBag) return true;
        const X509_ALGOR* algorithm = nullptr;
        if (const X509_SIG* sig = PKCS12_SAFEBAG_get0_pkcs8(key)) X509_SIG_get0(sig, &algorithm, nullptr);
        const std::optional<uint64_t> work = derivationWork(algorithm);
        return work && plan.workWithKey(*work) <= kMaxWork;
    }
    return true;
}

template <class Writer>
std::string capture(Writer&& write) {
    BioOwner bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) == 0) return {};
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 && data ? std::string(data, static_cast<size_t>(length)) : std::string();
}

}  // namespace

Pem openWithLibrary(const unsigned char* der, size_t length, const char* password) {
    Pem out;
    if (der == nullptr || length > INT_MAX) return out;
    // What the walk counts ahead, where this container shows it.
    const unsigned char* safes = nullptr;
    size_t safesLength = 0;
    if (!locateAuthSafes(der, length, safes, safesLength)) safes = nullptr;
    if (safes && !countVisibleElements(safes, safesLength)) return out;

    BioOwner bio(BIO_new_mem_buf(der, static_cast<int>(length)));
    if (!bio) return out;
    Pkcs12Owner p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12) return out;

    {
        Plan plan;
        if (makePlan(p12.get(), *password == '\0', safes, safesLength, plan) == Verdict::Refused) return out;
        if (!plan.firstKeyKnown && !hiddenKeyAdmitted(p12.get(), password, plan)) return out;
    }
    // PKCS12_parse refuses a container without a MAC unless the password is
    // empty; given one made here, of one iteration, it opens it with the
    // password as openssl and keytool do. Decryption still has to succeed.
    if (!PKCS12_mac_present(p12.get()) && *password != '\0' &&
        !PKCS12_set_mac(p12.get(), password, -1, nullptr, 0, 1, nullptr))
        return out;

    EVP_PKEY* parsedKey = nullptr;
    X509* parsedCertificate = nullptr;
    STACK_OF(X509)* parsedChain = nullptr;
    const int parsed = PKCS12_parse(p12.get(), password, &parsedKey, &parsedCertificate, &parsedChain);
    PkeyOwner key(parsedKey);
    CertificateOwner certificate(parsedCertificate);
    CertificateStackOwner chain(parsedChain);
    if (!parsed) return out;

    if (certificate) {
        X509* found = certificate.get();
        out.certificate = capture([found](BIO* b) { return PEM_write_bio_X509(b, found); });
    }
    if (key) {
        RsaOwner rsa(EVP_PKEY_get1_RSA(key.get()));  // none for a key of another algorithm
        if (rsa) {
            RSA* found = rsa.get();
            out.privateKey = capture([found](BIO* b) {
                return PEM_write_bio_RSAPrivateKey(b, found, nullptr, nullptr, 0, nullptr, nullptr);
            });
        }
    }
    return out;
}

}  // namespace pkcs12
