// The low-level SHA-1 is deprecated in OpenSSL 3.0, and still its own code:
// the localKeyID is the certificate's SHA-1, as X509_digest gives it, without
// fetching a digest.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "Pkcs12Write.h"

#include <climits>
#include <cstring>

#include <openssl/asn1t.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "OpenSSLOwners.h"
#include "Pkcs12Ciphers.h"
#include "Pkcs12Kdf.h"
#include "Pkcs12Work.h"

namespace pkcs12 {
namespace {

using AlgorithmOwner = std::unique_ptr<X509_ALGOR, OpenSSLDeleter<X509_ALGOR_free>>;
using Pbe2Owner = std::unique_ptr<PBE2PARAM, OpenSSLDeleter<PBE2PARAM_free>>;
using Pkcs7Owner = std::unique_ptr<PKCS7, OpenSSLDeleter<PKCS7_free>>;
using SigOwner = std::unique_ptr<X509_SIG, OpenSSLDeleter<X509_SIG_free>>;
using OctetsOwner = std::unique_ptr<ASN1_OCTET_STRING, OpenSSLDeleter<ASN1_OCTET_STRING_free>>;

void freeBytes(unsigned char* bytes) { OPENSSL_free(bytes); }
using BytesOwner = std::unique_ptr<unsigned char, OpenSSLDeleter<freeBytes>>;

// Bytes that libcrypto encoded; a key's plain text is wiped when it goes.
struct Encoding {
    unsigned char* bytes = nullptr;
    int length = 0;
    bool secret = false;
    Encoding() = default;
    Encoding(const Encoding&) = delete;
    Encoding& operator=(const Encoding&) = delete;
    ~Encoding() {
        if (secret)
            OPENSSL_clear_free(bytes, static_cast<size_t>(length > 0 ? length : 0));
        else
            OPENSSL_free(bytes);
    }
};

bool encodeItem(const void* value, const ASN1_ITEM* item, Encoding& out) {
    out.length = ASN1_item_i2d(static_cast<const ASN1_VALUE*>(value), &out.bytes, item);
    return out.length > 0;
}

// One encryption: its algorithm identifier and the key and IV it derives.
struct Encryption {
    AlgorithmOwner algorithm;
    const BlockCipher* cipher = nullptr;
    unsigned char key[32] = {};
    unsigned char iv[16] = {};
    Encryption() = default;
    Encryption(const Encryption&) = delete;
    Encryption& operator=(const Encryption&) = delete;
    ~Encryption() { OPENSSL_cleanse(key, sizeof key); }
};

// PBES2 as PKCS5_pbe2_set_iv writes it for AES-256-CBC under the default
// PRF: PBKDF2 with the salt, the count, no key length and HMAC-SHA-256
// (PKCS5_pbkdf2_set's own), the IV as the cipher's parameter. Built here
// because PKCS5_pbe2_set_iv initialises the cipher for its parameter, which
// fetches it.
AlgorithmOwner pbes2(int iterations, const unsigned char* salt, const unsigned char* iv) {
    Pbe2Owner parameters(PBE2PARAM_new());
    if (!parameters) return nullptr;
    X509_ALGOR* scheme = parameters->encryption;
    scheme->algorithm = OBJ_nid2obj(NID_aes_256_cbc);
    scheme->parameter = ASN1_TYPE_new();
    if (!scheme->parameter || !ASN1_TYPE_set_octetstring(scheme->parameter, const_cast<unsigned char*>(iv), 16))
        return nullptr;
    X509_ALGOR_free(parameters->keyfunc);
    parameters->keyfunc =
        PKCS5_pbkdf2_set(iterations, const_cast<unsigned char*>(salt), Salts::kSaltLength, NID_hmacWithSHA256, -1);
    if (!parameters->keyfunc) return nullptr;
    AlgorithmOwner algorithm(X509_ALGOR_new());
    if (!algorithm) return nullptr;
    algorithm->algorithm = OBJ_nid2obj(NID_pbes2);
    if (!ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), parameters.get(), &algorithm->parameter)) return nullptr;
    return algorithm;
}

// The derivations of one encryption, to be made with the others.
void plan(Encryption& e, const Protection& protection, const unsigned char* salt, const unsigned char* iv,
          std::vector<Derivation>& derivations) {
    const int passwordLength = static_cast<int>(std::strlen(protection.password));
    if (protection.form == pwfacts::ContainerForm::Current) {
        e.cipher = blockCipher(NID_aes_256_cbc);
        e.algorithm = pbes2(protection.iterations, salt, iv);
        std::memcpy(e.iv, iv, 16);
        // PKCS5_v2_PBKDF2_keyivgen: the password's bytes as they are.
        derivations.push_back({Derivation::Kind::Pbkdf2, protection.password, passwordLength, salt,
                               Salts::kSaltLength, 0, protection.iterations, EVP_sha256(), e.cipher->keyLength, e.key});
    } else {
        e.cipher = blockCipher(NID_des_ede3_cbc);
        e.algorithm.reset(PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, protection.iterations,
                                        const_cast<unsigned char*>(salt), Salts::kSaltLength));
        // PKCS12_PBE_keyivgen: key (ID 1) and IV (ID 2) from the PKCS#12 KDF.
        for (int id : {PKCS12_KEY_ID, PKCS12_IV_ID})
            derivations.push_back({Derivation::Kind::Pkcs12, protection.password, passwordLength, salt,
                                   Salts::kSaltLength, id, protection.iterations, EVP_sha1(),
                                   id == PKCS12_KEY_ID ? e.cipher->keyLength : e.cipher->ivLength,
                                   id == PKCS12_KEY_ID ? e.key : e.iv});
    }
}

// The plain text encrypted, as an octet string.
OctetsOwner encrypt(const Encryption& e, const Encoding& plain) {
    const size_t room = static_cast<size_t>(plain.length) + 16;
    unsigned char* out = static_cast<unsigned char*>(OPENSSL_malloc(room));
    if (out == nullptr) return nullptr;
    size_t length = 0;
    OctetsOwner octets(ASN1_OCTET_STRING_new());
    if (!octets || !blockEncrypt(*e.cipher, e.key, e.iv, plain.bytes, static_cast<size_t>(plain.length), out, length)) {
        OPENSSL_clear_free(out, room);
        return nullptr;
    }
    ASN1_STRING_set0(octets.get(), out, static_cast<int>(length));
    return octets;
}

// friendlyName and localKeyID, as PKCS12_create gives both bags.
bool addAttributes(PKCS12_SAFEBAG* bag, std::string_view name, const unsigned char* keyId) {
    if (!name.empty() && !PKCS12_add_friendlyname_utf8(bag, name.data(), static_cast<int>(name.size()))) return false;
    return PKCS12_add_localkeyid(bag, const_cast<unsigned char*>(keyId), SHA_DIGEST_LENGTH) == 1;
}

bool pushBag(STACK_OF(PKCS12_SAFEBAG)* bags, SafeBagOwner bag) {
    if (!bag || !sk_PKCS12_SAFEBAG_push(bags, bag.get())) return false;
    bag.release();
    return true;
}

// The safe of the certificate and the chain, encrypted as
// PKCS12_pack_p7encdata encrypts it.
Pkcs7Owner certificateSafe(const Contents& contents, const unsigned char* keyId, const Encryption& e) {
    SafeBagsOwner bags(sk_PKCS12_SAFEBAG_new_null());
    if (!bags) return nullptr;
    SafeBagOwner leaf(PKCS12_SAFEBAG_create_cert(contents.certificate));
    if (!leaf || !addAttributes(leaf.get(), contents.friendlyName, keyId) || !pushBag(bags.get(), std::move(leaf)))
        return nullptr;
    for (X509* certificate : contents.chain)
        if (!pushBag(bags.get(), SafeBagOwner(PKCS12_SAFEBAG_create_cert(certificate)))) return nullptr;
    Encoding plain;
    if (!encodeItem(bags.get(), ASN1_ITEM_rptr(PKCS12_SAFEBAGS), plain)) return nullptr;
    Pkcs7Owner safe(PKCS7_new());
    if (!safe || !PKCS7_set_type(safe.get(), NID_pkcs7_encrypted)) return nullptr;
    PKCS7_ENC_CONTENT* content = safe->d.encrypted->enc_data;
    OctetsOwner ciphertext = encrypt(e, plain);
    if (!ciphertext || !X509_ALGOR_copy(content->algorithm, e.algorithm.get())) return nullptr;
    ASN1_OCTET_STRING_free(content->enc_data);
    content->enc_data = ciphertext.release();
    return safe;
}

// The plain safe of the shrouded key, as PKCS12_add_key encrypts it.
Pkcs7Owner keySafe(const Contents& contents, const unsigned char* keyId, const Encryption& e) {
    Encoding plain;
    plain.secret = true;
    if (!encodeItem(contents.key, ASN1_ITEM_rptr(PKCS8_PRIV_KEY_INFO), plain)) return nullptr;
    SigOwner shrouded(X509_SIG_new());
    if (!shrouded) return nullptr;
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_getm(shrouded.get(), &algorithm, &digest);
    const OctetsOwner ciphertext = encrypt(e, plain);
    if (!ciphertext || !X509_ALGOR_copy(algorithm, e.algorithm.get()) || !ASN1_STRING_copy(digest, ciphertext.get()))
        return nullptr;
    SafeBagOwner bag(PKCS12_SAFEBAG_create0_pkcs8(shrouded.get()));
    if (!bag) return nullptr;
    shrouded.release();  // the bag owns it now
    SafeBagsOwner bags(sk_PKCS12_SAFEBAG_new_null());
    if (!bags || !addAttributes(bag.get(), contents.friendlyName, keyId) || !pushBag(bags.get(), std::move(bag)))
        return nullptr;
    return Pkcs7Owner(PKCS12_pack_p7data(bags.get()));
}

std::string bytesOf(const Encoding& encoded) {
    return std::string(reinterpret_cast<const char*>(encoded.bytes), static_cast<size_t>(encoded.length));
}

}  // namespace

bool drawSalts(Salts& salts) {
    return RAND_bytes(reinterpret_cast<unsigned char*>(&salts), static_cast<int>(sizeof salts)) == 1;
}

std::string writeContainer(const Contents& contents, const Protection& protection, const Salts& salts) {
    if (!contents.key || !contents.certificate || !protection.password || protection.iterations < 1 ||
        contents.friendlyName.size() > INT_MAX)
        return {};
    const bool current = protection.form == pwfacts::ContainerForm::Current;
    const EVP_MD* macDigest = current ? EVP_sha256() : EVP_sha1();
    const int macLength = EVP_MD_get_size(macDigest);

    // Every derivation first, in turns: none depends on what is encrypted.
    Encryption certificates;
    Encryption key;
    std::vector<Derivation> derivations;
    unsigned char macKey[EVP_MAX_MD_SIZE];
    plan(certificates, protection, salts.certificates, salts.certificatesIv, derivations);
    plan(key, protection, salts.key, salts.keyIv, derivations);
    // PKCS12_set_mac: the MAC key from the KDF (ID 3), the password as a
    // zero-terminated text.
    derivations.push_back({Derivation::Kind::Pkcs12, protection.password, -1, salts.mac, Salts::kSaltLength,
                           PKCS12_MAC_ID, protection.iterations, macDigest, macLength, macKey});
    deriveAll(derivations.data(), derivations.size());
    struct Wipe {
        unsigned char* bytes;
        ~Wipe() { OPENSSL_cleanse(bytes, EVP_MAX_MD_SIZE); }
    } wipeMacKey{macKey};
    for (const Derivation& d : derivations)
        if (d.result != 1) return {};
    if (!certificates.algorithm || !key.algorithm) return {};

    // The certificate's SHA-1, as X509_digest gives it, ties the two bags.
    Encoding certificate;
    unsigned char keyId[SHA_DIGEST_LENGTH];
    if ((certificate.length = i2d_X509(contents.certificate, &certificate.bytes)) <= 0) return {};
    SHA1(certificate.bytes, static_cast<size_t>(certificate.length), keyId);

    AuthSafesOwner safes(sk_PKCS7_new_null());
    Pkcs7Owner first = certificateSafe(contents, keyId, certificates);
    Pkcs7Owner second = keySafe(contents, keyId, key);
    if (!safes || !first || !second || !sk_PKCS7_push(safes.get(), first.get())) return {};
    first.release();
    if (!sk_PKCS7_push(safes.get(), second.get())) return {};
    second.release();

    Pkcs12Owner p12(PKCS12_init(NID_pkcs7_data));
    Encoding authSafes;
    if (!p12 || !PKCS12_pack_authsafes(p12.get(), safes.get()) ||
        !encodeItem(safes.get(), ASN1_ITEM_rptr(PKCS12_AUTHSAFES), authSafes) ||
        PKCS12_setup_mac(p12.get(), protection.iterations, const_cast<unsigned char*>(salts.mac), Salts::kSaltLength,
                         macDigest) != 1)
        return {};
    // The MAC over the authenticated safes' encoding, which
    // PKCS12_pack_authsafes has just put into the container.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (hmac(macDigest, macKey, static_cast<size_t>(macLength), authSafes.bytes, static_cast<size_t>(authSafes.length),
             mac, length) != 1)
        return {};
    const ASN1_OCTET_STRING* digest = nullptr;
    PKCS12_get0_mac(&digest, nullptr, nullptr, nullptr, p12.get());
    // The container's own string, handed out as const by the only accessor.
    if (!digest || !ASN1_OCTET_STRING_set(const_cast<ASN1_OCTET_STRING*>(digest), mac, static_cast<int>(length)))
        return {};

    Encoding out;
    if ((out.length = i2d_PKCS12(p12.get(), &out.bytes)) <= 0) return {};
    return bytesOf(out);
}

}  // namespace pkcs12
