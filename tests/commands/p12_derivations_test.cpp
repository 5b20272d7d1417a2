// Every password-based encryption and MAC digest that P12_TO_PEM derives
// keys for itself, each in a container opened by the walk and by plain
// PKCS12_parse (fixtures/Pkcs12Reference.h): the same certificate and key, and with a wrong password the
// same empty outputs. The derivations' own table is tests/plugin/
// pkcs12_kdf_test.cpp; here their use: which ID, which length, key and IV,
// and the password as each scheme takes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/Pkcs12Cases.h"
#include "fixtures/Pkcs12Reference.h"

namespace {

using namespace fixtures::p12;

// A PBES2 scheme with PBKDF2, or a PKCS#12 PBE.
struct Scheme {
    const char* what;
    int pbe;  // PKCS#12 PBE nid; NID_undef for PBES2
    const EVP_CIPHER* (*cipher)();
    int prf;
};

AlgorithmOwner algorithmOf(const Scheme& s, int iterations) {
    if (s.pbe != NID_undef) return AlgorithmOwner(PKCS5_pbe_set(s.pbe, iterations, nullptr, 0));
    return AlgorithmOwner(PKCS5_pbe2_set_iv(s.cipher(), iterations, nullptr, 0, nullptr, s.prf));
}

Bag shroudedBy(EVP_PKEY* key, const X509_ALGOR* algorithm, const char* password) {
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    X509_SIG* sig = PKCS8_set0_pbe(password, -1, info, X509_ALGOR_dup(algorithm));
    PKCS8_PRIV_KEY_INFO_free(info);
    return {BagOwner(PKCS12_SAFEBAG_create0_pkcs8(sig))};
}

Safe encryptedBy(std::vector<Bag> content, const X509_ALGOR* algorithm, const char* password) {
    const std::string plain = safeContents(content);
    unsigned char* out = nullptr;
    int length = 0;
    PKCS12_pbe_crypt(algorithm, password, -1, reinterpret_cast<const unsigned char*>(plain.data()),
                     static_cast<int>(plain.size()), &out, &length, 1);
    Pkcs7Owner p7(PKCS7_new());
    PKCS7_set_type(p7.get(), NID_pkcs7_encrypted);
    X509_ALGOR_free(p7->d.encrypted->enc_data->algorithm);
    p7->d.encrypted->enc_data->algorithm = X509_ALGOR_dup(algorithm);
    ASN1_OCTET_STRING* ciphertext = ASN1_OCTET_STRING_new();
    ASN1_STRING_set0(ciphertext, out, length);
    p7->d.encrypted->enc_data->enc_data = ciphertext;
    return {std::move(p7)};
}

const Scheme kSchemes[] = {
    {"PBES2 AES-256-CBC, HMAC-SHA-256", NID_undef, EVP_aes_256_cbc, NID_hmacWithSHA256},
    {"PBES2 AES-128-CBC, HMAC-SHA-1", NID_undef, EVP_aes_128_cbc, NID_hmacWithSHA1},
    {"PBES2 AES-192-CBC, HMAC-SHA-224", NID_undef, EVP_aes_192_cbc, NID_hmacWithSHA224},
    {"PBES2 AES-256-CBC, HMAC-SHA-384", NID_undef, EVP_aes_256_cbc, NID_hmacWithSHA384},
    {"PBES2 AES-256-CBC, HMAC-SHA-512", NID_undef, EVP_aes_256_cbc, NID_hmacWithSHA512},
    {"PBES2 DES-EDE3-CBC, HMAC-SHA-1 (two PBKDF2 blocks)", NID_undef, EVP_des_ede3_cbc, NID_hmacWithSHA1},
    {"pbeWithSHAAnd3-KeyTripleDES-CBC", NID_pbe_WithSHA1And3_Key_TripleDES_CBC, nullptr, 0},
    {"pbeWithSHAAnd2-KeyTripleDES-CBC", NID_pbe_WithSHA1And2_Key_TripleDES_CBC, nullptr, 0},
    {"pbeWithSHAAnd128BitRC2-CBC", NID_pbe_WithSHA1And128BitRC2_CBC, nullptr, 0},
    {"pbeWithSHAAnd40BitRC2-CBC", NID_pbe_WithSHA1And40BitRC2_CBC, nullptr, 0},
    {"pbeWithSHAAnd128BitRC4", NID_pbe_WithSHA1And128BitRC4, nullptr, 0},
    {"pbeWithSHAAnd40BitRC4", NID_pbe_WithSHA1And40BitRC4, nullptr, 0},
    // Beyond the block functions and the derivations here: libcrypto's own
    // calls, the legacy provider loaded for them.
    {"PBES2 CAMELLIA-256-CBC, HMAC-SHA-256", NID_undef, EVP_camellia_256_cbc, NID_hmacWithSHA256},
    {"PBES2 RC2-CBC, HMAC-SHA-256", NID_undef, EVP_rc2_cbc, NID_hmacWithSHA256},
    {"PBES2 AES-256-CBC, HMAC-SHA-512/256", NID_undef, EVP_aes_256_cbc, NID_hmacWithSHA512_256},
    {"pbeWithMD5AndDES-CBC", NID_pbeWithMD5AndDES_CBC, nullptr, 0},
    {"pbeWithSHA1AndRC2-CBC", NID_pbeWithSHA1AndRC2_CBC, nullptr, 0},
};

const EVP_MD* (*const kMacDigests[])() = {EVP_sha1, EVP_sha224, EVP_sha256, EVP_sha384, EVP_sha512, EVP_md5,
                                          EVP_sha512_256};

struct Password {
    const char* what;
    const char* made;    // the container's (null: none)
    const char* opened;  // given to the command
};
const Password kPasswords[] = {
    {"ASCII", "s3cret", "s3cret"},
    {"UTF-8 outside ASCII and the BMP", "p\xC3\xA4ss\xF0\x9F\x94\x91", "p\xC3\xA4ss\xF0\x9F\x94\x91"},
    {"empty", "", ""},
    {"none", nullptr, ""},
};

void expectBothWays(const std::string& der, const char* password, bool opens) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    const Reference reference = referenceOpen(der, password);
    pkcs12::Pem walked;
    EXPECT_EQ(pkcs12::walk(bytes, der.size(), password, walked).kind,
              opens ? pkcs12::Outcome::Kind::Done : pkcs12::Outcome::Kind::Refused);
    EXPECT_EQ(reference.parsed, opens);
    EXPECT_EQ(walked.certificate, reference.certificate);
    EXPECT_EQ(walked.privateKey, reference.privateKey);
    EXPECT_EQ(reference.privateKey.empty(), !opens);
    EXPECT_EQ(reference.certificate.empty(), !opens);
}

// Each scheme for the certificates' safe and for the key, under each MAC
// digest, with each kind of password.
TEST(P12Derivations, EverySchemeAndMacDigestOpensAsPkcs12Parse) {
    const Keys& k = keys();
    for (const Scheme& s : kSchemes) {
        for (size_t d = 0; d < std::size(kMacDigests); ++d) {
            const Password& p = kPasswords[d % std::size(kPasswords)];
            const int iterations = d == 0 ? 2048 : 3;
            SCOPED_TRACE(std::string(s.what) + ", MAC digest " + std::to_string(d) + ", password " + p.what);
            AlgorithmOwner algorithm = algorithmOf(s, iterations);
            ASSERT_TRUE(algorithm);
            Mac mac;
            mac.iterations = iterations;
            mac.digest = kMacDigests[d]();
            const std::string der = container(vec(encryptedBy(bags(certificateBag(k.certA.get())), algorithm.get(), p.made),
                                                  plainSafe(bags(shroudedBy(k.a.get(), algorithm.get(), p.made)))),
                                              p.made, mac);
            ASSERT_FALSE(der.empty());
            expectBothWays(der, p.opened, true);
            expectBothWays(der, "wrong", false);
        }
    }
}

// A container without a MAC: the password goes straight to the
// decryptions, the key in the encrypted safe.
TEST(P12Derivations, WithoutAMacTheDecryptionsDecide) {
    const Keys& k = keys();
    for (const Scheme& s : kSchemes) {
        SCOPED_TRACE(s.what);
        AlgorithmOwner algorithm = algorithmOf(s, 5);
        Mac none;
        none.present = false;
        const std::string der = container(
            vec(encryptedBy(bags(shroudedBy(k.a.get(), algorithm.get(), "s3cret"), certificateBag(k.certA.get())),
                            algorithm.get(), "s3cret")),
            nullptr, none);
        expectBothWays(der, "s3cret", true);
    }
}

}  // namespace
