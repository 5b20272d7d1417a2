/*
 * Turns a password and an algorithm's parameters into key material, then sets up a libcrypto
 * cipher context, decrypts through blockDecrypt or checks a container's MAC with it. Each path
 * reads the parameters into Derivation records, runs deriveAll on them and only then uses the
 * output; MacKey and BlockPbe keep these stages apart, so a caller can run their derivations
 * itself. The records point into the decoded parameters, the password and the output buffers,
 * which must stay in place until deriveAll returns. A scheme not covered here is reported apart
 * from a failure, so that libcrypto can take it.
 */
#include "Pkcs12Pbe.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "OpenSSLOwners.h"
#include "Pkcs12Ciphers.h"
#include "Pkcs12Kdf.h"
#include "Providers.h"

namespace pkcs12 {
namespace {

template <class T, auto Free>
using Owned = std::unique_ptr<T, OpenSSLDeleter<Free>>;
using CipherOwner = Owned<EVP_CIPHER, EVP_CIPHER_free>;

// The digests the derivations compute themselves, as libcrypto's static
// objects: the derivation reads only their type, and nothing is fetched.
const EVP_MD* coveredDigest(int nid) {
    // Null is an answer, not an error: callers then leave the digest to libcrypto. NID_undef, from
    // an OID libcrypto does not know, ends there too.
    switch (nid) {
        case NID_sha1:
            return EVP_sha1();
        case NID_sha224:
            return EVP_sha224();
        case NID_sha256:
            return EVP_sha256();
        case NID_sha384:
            return EVP_sha384();
        case NID_sha512:
            return EVP_sha512();
        default:
            return nullptr;
    }
}

// A count as libcrypto reads it (ASN1_INTEGER_get, kept in an int).
int countOf(const ASN1_INTEGER* count) {
    // An absent count stands for 1, the default of a MAC's iterations when the field is left out.
    return count == nullptr ? 1 : static_cast<int>(ASN1_INTEGER_get(count));
}

// Failed is final, while Library sends the step on: pbeCipherInit then calls EVP_PBE_CipherInit,
// and BlockPbe::read answers -1.
enum class Init { Done, Failed, Library };

Init result(int ok) {
    return ok ? Init::Done : Init::Failed;
}

// The PKCS#12 PBE's cipher and digest, as EVP_PBE_find names them; false
// where the derivations here do not compute it.
bool pkcs12Names(int nid, int& cipherNid, const EVP_MD*& digest) {
    // Comparing keygen keeps out schemes that derive their key another way. For
    // NID_pbe_WithSHA1And3_Key_TripleDES_CBC the lookup gives NID_des_ede3_cbc and NID_sha1, so
    // digest becomes EVP_sha1().
    int digestNid = NID_undef;
    EVP_PBE_KEYGEN* keygen = nullptr;
    if (!EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, &cipherNid, &digestNid, &keygen) || keygen != PKCS12_PBE_keyivgen ||
        cipherNid == NID_undef)
        return false;
    digest = coveredDigest(digestNid);
    return digest != nullptr;
}

// PKCS12_PBE_keyivgen's reading: key (ID 1) and IV (ID 2) from the PKCS#12
// KDF, into key and iv, two chains of their own; pbe holds the salt they read.
Init pkcs12Derivations(const ASN1_TYPE* parameter, const EVP_MD* digest, const char* password, int passwordLength,
                       int keyLength, int ivLength, unsigned char* key, unsigned char* iv,
                       Owned<PBEPARAM, PBEPARAM_free>& pbe, Derivation* derivations, size_t& count) {
    // A missing parameter, or one that is not a SEQUENCE, unpacks to null and fails. The caller
    // owns pbe because the records below point at its salt.
    pbe.reset(static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), parameter)));
    if (!pbe) return Init::Failed;
    const int iterations = countOf(pbe->iter);
    const unsigned char* salt = pbe->salt->data;
    const int saltLength = pbe->salt->length;
    derivations[0] = {Derivation::Kind::Pkcs12, password, passwordLength, salt, saltLength, PKCS12_KEY_ID,
                      iterations, digest, keyLength, key};
    derivations[1] = {Derivation::Kind::Pkcs12, password, passwordLength, salt, saltLength, PKCS12_IV_ID,
                      iterations, digest, ivLength, iv};
    // The second record is filled either way but counted only for a cipher with an IV: 128-bit RC4
    // (IV length 0) runs one derivation, triple DES in CBC mode (24-byte key, 8-byte IV) runs two.
    count = ivLength > 0 ? 2 : 1;
    return Init::Done;
}

// The derivations, in turns; Done when each gave its output.
Init deriveEach(Derivation* derivations, size_t count) {
    // deriveAll returns nothing itself; each record carries its own result, which starts at 0, so
    // one that gave no output counts as failed.
    deriveAll(derivations, count);
    for (size_t k = 0; k < count; ++k)
        if (derivations[k].result != 1) return Init::Failed;
    return Init::Done;
}

// PKCS12_PBE_keyivgen: key and IV derived in turns.
Init pkcs12Keys(const ASN1_TYPE* parameter, const EVP_MD* digest, const char* password, int passwordLength,
                int keyLength, int ivLength, KeyMaterial& m) {
    // Declared here, not in the reading step, so that the salt outlives deriveEach.
    Owned<PBEPARAM, PBEPARAM_free> pbe;
    Derivation both[2];
    size_t count = 0;
    const Init read = pkcs12Derivations(parameter, digest, password, passwordLength, keyLength, ivLength, m.key, m.iv,
                                        pbe, both, count);
    return read == Init::Done ? deriveEach(both, count) : read;
}

// Library comes back only before anything is derived or context is touched; from the derivations
// on, the answer is Done or Failed.
Init pkcs12Pbe(int nid, const ASN1_TYPE* parameter, const char* password, int passwordLength,
               EVP_CIPHER_CTX* context, int encrypt) {
    int cipherNid = NID_undef;
    const EVP_MD* digest = nullptr;
    if (!pkcs12Names(nid, cipherNid, digest)) return Init::Library;
    // Fetched as libcrypto fetches it; where only the older lookup finds it,
    // libcrypto's own path takes it.
    ERR_set_mark();
    CipherOwner cipher(EVP_CIPHER_fetch(nullptr, OBJ_nid2sn(cipherNid), nullptr));
    // Errors of a failed fetch are dropped, since a cipher not found here is handed over and is
    // not yet a failure.
    ERR_pop_to_mark();
    if (!cipher) return Init::Library;
    const int keyLength = EVP_CIPHER_get_key_length(cipher.get());
    const int ivLength = EVP_CIPHER_get_iv_length(cipher.get());
    // The derivations write this many bytes into m, so lengths over libcrypto's maxima are turned
    // away before any write.
    if (keyLength > EVP_MAX_KEY_LENGTH || ivLength > EVP_MAX_IV_LENGTH) return Init::Library;
    KeyMaterial m;
    const Init keys = pkcs12Keys(parameter, digest, password, passwordLength, keyLength, ivLength, m);
    if (keys != Init::Done) return keys;
    return result(EVP_CipherInit_ex(context, cipher.get(), nullptr, m.key, ivLength > 0 ? m.iv : nullptr, encrypt));
}

// PKCS5_v2_PBE_keyivgen's PBKDF2 step, read: the key of keyLength bytes
// from the scheme's key-derivation parameters (kdf, which holds the salt).
Init pbkdf2Derivation(const PBE2PARAM& pbe2, const char* password, int passwordLength, int keyLength,
                      unsigned char* key, Owned<PBKDF2PARAM, PBKDF2PARAM_free>& kdf, Derivation& derivation) {
    kdf.reset(static_cast<PBKDF2PARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2.keyfunc->parameter)));
    if (!kdf) return Init::Failed;
    // The key length is optional in the parameters, but where written it must be the cipher's:
    // with AES-256 (32 bytes) a written 16 fails.
    if (kdf->keylength && ASN1_INTEGER_get(kdf->keylength) != keyLength) return Init::Failed;
    // An absent PRF means HMAC-SHA-1, the default of PBKDF2's parameters. The lookup below turns
    // the PRF into its digest, such as NID_hmacWithSHA256 into NID_sha256; an unknown PRF fails,
    // while a known one with a digest not covered goes to the library.
    const int prf = kdf->prf ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1;
    int digestNid = NID_undef;
    if (!EVP_PBE_find(EVP_PBE_TYPE_PRF, prf, nullptr, &digestNid, nullptr)) return Init::Failed;
    const EVP_MD* digest = coveredDigest(digestNid);
    if (digest == nullptr) return Init::Library;
    // The salt is a choice of types, so the type is checked before the union is read as an OCTET
    // STRING.
    if (kdf->salt->type != V_ASN1_OCTET_STRING) return Init::Failed;
    const ASN1_OCTET_STRING* salt = kdf->salt->value.octet_string;
    derivation = {Derivation::Kind::Pbkdf2, password, passwordLength, salt->data, salt->length, 0,
                  countOf(kdf->iter), digest, keyLength, key};
    return Init::Done;
}

// The same, derived.
Init pbkdf2Key(const PBE2PARAM& pbe2, const char* password, int passwordLength, int keyLength, unsigned char* key) {
    Owned<PBKDF2PARAM, PBKDF2PARAM_free> kdf;
    Derivation derivation{};
    const Init read = pbkdf2Derivation(pbe2, password, passwordLength, keyLength, key, kdf, derivation);
    return read == Init::Done ? deriveEach(&derivation, 1) : read;
}

using Pbe2Owner = Owned<PBE2PARAM, PBE2PARAM_free>;

// A PBES2 with PBKDF2, as PKCS5_v2_PBE_keyivgen reads it; Library for
// another key derivation.
Init pbes2Param(const ASN1_TYPE* parameter, Pbe2Owner& pbe2) {
    // pbe2 stays with the caller, which still reads the encryption scheme from it.
    pbe2.reset(static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), parameter)));
    if (!pbe2) return Init::Failed;
    return OBJ_obj2nid(pbe2->keyfunc->algorithm) == NID_id_pbkdf2 ? Init::Done : Init::Library;
}

// PKCS5_v2_PBE_keyivgen with PBKDF2: the cipher and its parameters (the IV)
// from the encryption scheme, the key from PBKDF2.
Init pbes2(const ASN1_TYPE* parameter, const char* password, int passwordLength, EVP_CIPHER_CTX* context,
           int encrypt) {
    Pbe2Owner pbe2;
    if (const Init read = pbes2Param(parameter, pbe2); read != Init::Done) return read;
    char name[80];
    // Gives a name where libcrypto knows the OID and the dotted number otherwise; the fetch looks
    // up either.
    if (OBJ_obj2txt(name, sizeof name, pbe2->encryption->algorithm, 0) <= 0) return Init::Failed;
    ERR_set_mark();
    CipherOwner cipher(EVP_CIPHER_fetch(nullptr, name, nullptr));
    ERR_pop_to_mark();
    if (!cipher) return Init::Library;
    // Sets only the cipher and the direction, because the parameters can be applied only to a
    // context that has its cipher.
    if (!EVP_CipherInit_ex(context, cipher.get(), nullptr, nullptr, nullptr, encrypt)) return Init::Failed;
    if (EVP_CIPHER_asn1_to_param(context, pbe2->encryption->parameter) <= 0) return Init::Failed;

    // Read from the context after the parameters are applied, since they can change the key length
    // (RC2's do), and PBKDF2 must give exactly that many bytes.
    const int keyLength = EVP_CIPHER_CTX_get_key_length(context);
    if (keyLength < 0 || keyLength > EVP_MAX_KEY_LENGTH) return Init::Library;
    KeyMaterial m;
    const Init key = pbkdf2Key(*pbe2, password, passwordLength, keyLength, m.key);
    if (key != Init::Done) return key;
    // The null cipher and IV keep what the calls above set; only the key is added.
    return result(EVP_CipherInit_ex(context, nullptr, nullptr, m.key, nullptr, encrypt));
}

// As EVP_PBE_CipherInit: no password has length 0, -1 is zero-terminated.
int passwordLengthOf(const char* password, int passwordLength) {
    // Null is tested first, so strlen never sees it: null with -1 gives 0, "abc" with -1 gives 3.
    return password == nullptr         ? 0
           : passwordLength == -1 ? static_cast<int>(std::strlen(password))
                                  : passwordLength;
}

}  // namespace

namespace {

// A MAC's parameters as PKCS12_verify_mac reads them; digest null where the
// derivations here do not compute it.
struct MacParameters {
    const EVP_MD* digest = nullptr;
    // Points into the container and is valid only as long as it is.
    const ASN1_OCTET_STRING* salt = nullptr;
    int count = 0;
};

// Needs a container with a MAC, as algorithm would stay null without one; both callers check
// PKCS12_mac_present first.
MacParameters macParameters(const PKCS12* p12) {
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* salt = nullptr;
    const ASN1_INTEGER* count = nullptr;
    PKCS12_get0_mac(nullptr, &algorithm, &salt, &count, p12);
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    return {coveredDigest(OBJ_obj2nid(oid)), salt, countOf(count)};
}

}  // namespace

// Prepares the derivation without running it; false leaves the MAC to libcrypto. The record reads
// the salt inside p12 and writes to key_, so both must stay in place until it has run.
bool MacKey::read(const PKCS12* p12, const char* password, int passwordLength) {
    if (!PKCS12_mac_present(p12)) return false;
    const MacParameters mac = macParameters(p12);
    if (mac.digest == nullptr) return false;
    const ASN1_OCTET_STRING* salt = mac.salt;
    // A copy for matches, which may be asked after p12 is gone; the derivation itself does not
    // read it.
    salt_.assign(reinterpret_cast<const char*>(salt->data), static_cast<size_t>(std::max(0, salt->length)));
    derivation_ = {Derivation::Kind::Pkcs12, password, passwordLength, salt->data, salt->length, PKCS12_MAC_ID,
                   mac.count, mac.digest, EVP_MD_get_size(mac.digest), key_};
    return true;
}

// Tells whether this key also serves p12's MAC, so that it need not be derived again. The password
// is not compared: the caller must know it is the same one.
bool MacKey::matches(const PKCS12* p12) const {
    if (!derived() || !PKCS12_mac_present(p12)) return false;
    const MacParameters mac = macParameters(p12);
    // Digests compare by address, which works because coveredDigest returns libcrypto's static
    // objects. The lengths are compared before memcmp, which then stays within both salts.
    return mac.digest == derivation_.digest && mac.count == derivation_.iterations && mac.salt->length >= 0 &&
           static_cast<size_t>(mac.salt->length) == salt_.size() &&
           std::memcmp(mac.salt->data, salt_.data(), salt_.size()) == 0;
}

// Computes the HMAC over authSafes and compares it with the stored one, 1 for a match. A key
// passed in derived is used as it is, without a check that it fits p12, which is what
// MacKey::matches is for; with null the key is derived here.
int verifyMac(PKCS12* p12, const unsigned char* authSafes, size_t length, const char* password, int passwordLength,
              const MacKey* derived) {
    const auto library = [&] {
        loadLegacyProvider();
        return PKCS12_verify_mac(p12, password, passwordLength);
    };
    if (!PKCS12_mac_present(p12) || length > INT_MAX) return library();
    MacKey own;
    const MacKey* key = derived;
    if (key == nullptr) {
        if (!own.read(p12, password, passwordLength)) return library();
        if (own.size() > 0) deriveAll(&own.derivation(), 1);
        key = &own;
    }
    const ASN1_OCTET_STRING* mac = nullptr;
    PKCS12_get0_mac(&mac, nullptr, nullptr, nullptr, p12);
    unsigned char computed[EVP_MAX_MD_SIZE];
    unsigned int computedLength = 0;
    // hmac can also answer -1, so only 1 counts; a key that was not derived ends as a mismatch.
    const bool made = key->derived() &&
                      hmac(key->digest(), key->key(), key->size(), authSafes, length, computed, computedLength) == 1;
    // The length must match first, so a stored MAC of 20 bytes is refused against SHA-256's 32 and
    // not compared as a prefix. CRYPTO_memcmp takes the same time wherever the bytes differ.
    return made && computedLength == static_cast<unsigned int>(ASN1_STRING_length(mac)) &&
           CRYPTO_memcmp(computed, ASN1_STRING_get0_data(mac), computedLength) == 0;
}

// Answers 1 when the records are ready for deriveAll, 0 when the parameters are refused and -1
// when libcrypto should take the scheme. The salts stay in kdf_ or pbe_, since the derivations run
// after this returns.
int BlockPbe::read(const X509_ALGOR* algorithm, const char* password, int passwordLength) {
    const auto answer = [](Init read) { return read == Init::Done ? 1 : read == Init::Failed ? 0 : -1; };
    const int nid = OBJ_obj2nid(algorithm->algorithm);
    Init read = Init::Library;
    if (nid == NID_pbes2) {
        Pbe2Owner pbe2;
        if (const Init scheme = pbes2Param(algorithm->parameter, pbe2); scheme != Init::Done) return answer(scheme);
        cipher_ = blockCipher(OBJ_obj2nid(pbe2->encryption->algorithm));
        if (cipher_ == nullptr || !cipher_->inPbes2) return -1;
        // The IV as EVP_CIPHER_get_asn1_iv reads it: an OCTET STRING of the
        // IV's length. Another parameter is libcrypto's to judge.
        const ASN1_TYPE* iv = pbe2->encryption->parameter;
        if (iv == nullptr || iv->type != V_ASN1_OCTET_STRING || iv->value.octet_string == nullptr ||
            iv->value.octet_string->length != cipher_->ivLength)
            return -1;
        // Copied because pbe2 is freed at the end of this block, while decrypt needs the IV later.
        // Only the key is left to derive, hence a count of 1.
        std::memcpy(m_.iv, iv->value.octet_string->data, static_cast<size_t>(cipher_->ivLength));
        read = pbkdf2Derivation(*pbe2, password, passwordLength, cipher_->keyLength, m_.key, kdf_,
                                derivations_[0]);
        count_ = 1;
    } else {
        // The PKCS#12 schemes have consecutive NIDs in libcrypto, so two bounds cover them.
        if (nid < NID_pbe_WithSHA1And128BitRC4 || nid > NID_pbe_WithSHA1And40BitRC2_CBC) return -1;
        int cipherNid = NID_undef;
        const EVP_MD* digest = nullptr;
        if (!pkcs12Names(nid, cipherNid, digest)) return -1;
        cipher_ = blockCipher(cipherNid);
        if (cipher_ == nullptr) return -1;
        read = pkcs12Derivations(algorithm->parameter, digest, password, passwordLength, cipher_->keyLength,
                                 cipher_->ivLength, m_.key, m_.iv, pbe_, derivations_, count_);
    }
    // The PBES2 branch has set the count even if its reading failed; 0 keeps an unfilled record
    // from being run or taken as derived.
    if (read != Init::Done) count_ = 0;
    return answer(read);
}

bool BlockPbe::derived() const {
    // Without this, an object with nothing read would pass the loop and count as derived.
    if (count_ == 0) return false;
    for (size_t k = 0; k < count_; ++k)
        if (derivations_[k].result != 1) return false;
    return true;
}

bool BlockPbe::decrypt(const unsigned char* in, size_t length, unsigned char* out, size_t& outLength) const {
    // derived() comes first, so cipher_ and the key are not used before the derivations have
    // succeeded.
    return derived() && blockDecrypt(*cipher_, m_.key, m_.iv, in, length, out, outLength);
}

// Answers as BlockPbe::read does, with 0 also for a failed decryption. Given derived, it looks at
// neither algorithm nor password, so derived must have been read from the same ones.
int pbeDecryptOnBlocks(const X509_ALGOR* algorithm, const char* password, int passwordLength,
                       const unsigned char* in, size_t length, unsigned char* out, size_t& outLength,
                       const BlockPbe* derived) {
    if (derived) return derived->decrypt(in, length, out, outLength) ? 1 : 0;
    BlockPbe own;
    const int read = own.read(algorithm, password, passwordLengthOf(password, passwordLength));
    if (read != 1) return read;
    deriveAll(own.derivations(), own.derivationCount());
    return own.decrypt(in, length, out, outLength) ? 1 : 0;
}

int pbeCipherInit(const X509_ALGOR* algorithm, const char* password, int passwordLength, EVP_CIPHER_CTX* context,
                  int encrypt) {
    // Comes before any fetch, because OpenSSL 3 keeps RC2 and RC4 in the legacy provider.
    loadLegacyProvider();
    const int length = passwordLengthOf(password, passwordLength);
    const int nid = OBJ_obj2nid(algorithm->algorithm);
    Init done = Init::Library;
    if (nid == NID_pbes2)
        done = pbes2(algorithm->parameter, password, length, context, encrypt);
    else if (nid >= NID_pbe_WithSHA1And128BitRC4 && nid <= NID_pbe_WithSHA1And40BitRC2_CBC)
        done = pkcs12Pbe(nid, algorithm->parameter, password, length, context, encrypt);
    // A failure ends here as 0, without a second try by libcrypto.
    if (done != Init::Library) return done == Init::Done;
    // pbes2 can answer Library after it has set the cipher and IV, for instance on a PRF digest
    // not covered, so libcrypto starts from an empty context. It gets passwordLength as passed in,
    // since it resolves -1 itself.
    EVP_CIPHER_CTX_reset(context);
    return EVP_PBE_CipherInit(algorithm->algorithm, password, passwordLength, algorithm->parameter, context, encrypt);
}

}  // namespace pkcs12
