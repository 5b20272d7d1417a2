// P12_TO_PEM's walk against PKCS12_parse on containers built bag by bag:
// the layouts in which producers differ, the cases where the choice of key
// and certificate is easy to get wrong, and the containers whose derivations
// pass the limits. Every case is opened three ways: the command through the
// host, the walk alone, and the library path alone; all must agree.
#include <string>
#include <vector>

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "HostTest.h"
#include "Pkcs12Paths.h"
#include "Pkcs12Work.h"
#include "fixtures/Commands.h"
#include "fixtures/Pem.h"
#include "fixtures/Pkcs12.h"
#include "fixtures/Pkcs12Build.h"

namespace {

using namespace fixtures::p12;
using fixtures::callP12ToPem;

constexpr const char* kPassword = "s3cret";

// Members are initialised in the order of their declaration, and the certificates are made from
// the keys, so the keys have to stay above them.
struct Keys {
    PkeyOwner a = fixtures::makeRsaKey(1024);
    PkeyOwner b = fixtures::makeRsaKey(1024);
    PkeyOwner ec = fixtures::makeEcKey();
    PkeyOwner pss = [] {
        // The algorithm name gives the key the type RSA-PSS, which OpenSSL keeps apart from plain
        // RSA even though the numbers have the same form.
        std::unique_ptr<EVP_PKEY_CTX, OpenSSLDeleter<EVP_PKEY_CTX_free>> ctx(
            EVP_PKEY_CTX_new_from_name(nullptr, "RSA-PSS", nullptr));
        // Stays null if the context or one of the settings fails, and the owner returned is then
        // empty.
        EVP_PKEY* key = nullptr;
        if (ctx && EVP_PKEY_keygen_init(ctx.get()) > 0 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 1024) > 0)
            EVP_PKEY_generate(ctx.get(), &key);
        return PkeyOwner(key);
    }();
    CertificateOwner certA = fixtures::makeCertificate(a.get(), "a");
    CertificateOwner certB = fixtures::makeCertificate(b.get(), "b");
    CertificateOwner certEc = fixtures::makeCertificate(ec.get(), "ec");
    CertificateOwner certPss = fixtures::makeCertificate(pss.get(), "pss");
    // A's public key under the RSA-PSS algorithm: the same numbers, another key type.
    CertificateOwner certAUnderPss = [this] {
        CertificateOwner certificate = fixtures::makeCertificate(a.get(), "a as pss");
        // This pointer belongs to the certificate, so changes made through it alter the
        // certificate itself and it must not be freed here.
        X509_PUBKEY* info = X509_get_X509_PUBKEY(certificate.get());
        const unsigned char* bits = nullptr;
        int length = 0;
        // The bits returned still belong to info. X509_PUBKEY_set0_param frees the old ones and
        // takes ownership of those it is given, so they are duplicated first; handing back the
        // same pointer would leave the key with freed memory. V_ASN1_UNDEF leaves the algorithm's
        // parameters out.
        X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr, info);
        unsigned char* copy = static_cast<unsigned char*>(OPENSSL_memdup(bits, static_cast<size_t>(length)));
        X509_PUBKEY_set0_param(info, OBJ_nid2obj(NID_rsassaPss), V_ASN1_UNDEF, nullptr, copy, length);
        X509_sign(certificate.get(), a.get(), EVP_sha256());  // encodes the changed key
        return certificate;
    }();
};

// Made at the first call and shared by the tests after that, so the RSA keys are generated once
// per process. The raw pointers that the tests take from it stay valid until the process ends.
const Keys& keys() {
    static const Keys made;
    return made;
}

class P12Walk : public pwtest::PluginTest {
protected:
    // The three ways agree; the command's outputs are returned.
    static pkcs12::Pem openAllWays(pwhost::Plugin& plugin, const std::string& container, const char* password,
                                   pkcs12::Walked expected) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(container.data());
        const pkcs12::Pem library = pkcs12::openWithLibrary(bytes, container.size(), password);
        pkcs12::Pem walked;
        EXPECT_EQ(pkcs12::walk(bytes, container.size(), password, walked), expected);
        // Only a finished walk has outputs to compare. After Refused or Library the walk's own Pem
        // is left unchecked, and the command's outputs carry the test.
        if (expected == pkcs12::Walked::Done) {
            EXPECT_EQ(walked.certificate, library.certificate);
            EXPECT_EQ(walked.privateKey, library.privateKey);
        }
        const fixtures::ContainerOutputs command = callP12ToPem(plugin, container, password);
        EXPECT_EQ(command.certificate, library.certificate);
        EXPECT_EQ(command.privateKey, library.privateKey);
        return {command.certificate, command.privateKey};
    }
};

// A null certificate or key means that this output must be empty, so a case that gives back only
// one of the two is checked on both sides.
void expectOutputs(const pkcs12::Pem& out, const X509* certificate, const EVP_PKEY* key) {
    if (certificate) {
        CertificateOwner got = fixtures::readCertificate(out.certificate);
        ASSERT_TRUE(got) << "no certificate";
        EXPECT_EQ(X509_cmp(got.get(), certificate), 0);
    } else {
        EXPECT_EQ(out.certificate, "");
    }
    if (key) {
        EXPECT_EQ(fixtures::pemLabel(out.privateKey), "RSA PRIVATE KEY");
        PkeyOwner got = fixtures::readPrivateKey(out.privateKey);
        ASSERT_TRUE(got) << "no key";
        // The numbers are compared instead of the EVP_PKEYs because the expected key may be
        // RSA-PSS, while the one read from an "RSA PRIVATE KEY" block is plain RSA. The cast is
        // needed as EVP_PKEY_get1_RSA takes a non-const pointer; it returns a reference of its
        // own, which RsaOwner releases.
        RsaOwner want(EVP_PKEY_get1_RSA(const_cast<EVP_PKEY*>(key)));
        RsaOwner have(EVP_PKEY_get1_RSA(got.get()));
        ASSERT_TRUE(want && have);
        // An equal modulus proves only that the public key is the same; the private exponent in
        // the next line shows that the private half came through.
        EXPECT_EQ(BN_cmp(RSA_get0_n(want.get()), RSA_get0_n(have.get())), 0);
        EXPECT_EQ(BN_cmp(RSA_get0_d(want.get()), RSA_get0_d(have.get())), 0);
    } else {
        EXPECT_EQ(out.privateKey, "");
    }
}

TEST_F(P12Walk, ChoosesAsPkcs12ParseDoes) {
    const Keys& k = keys();
    X509* a = k.certA.get();
    X509* b = k.certB.get();
    const std::string keyId = "key a";
    struct Row {
        const char* what;
        std::string container;
        const char* password;
        const X509* certificate;  // expected back; null: empty
        const EVP_PKEY* key;
        pkcs12::Walked walked;
    };
    using W = pkcs12::Walked;
    // The rows are built in a lambda called on the spot, which lets them be added step by step
    // while the finished list stays const.
    const std::vector<Row> rows = [&] {
        std::vector<Row> r;
        // Done is the default, also for rows whose outputs are partly or wholly empty: Done says
        // that the walk read the container to its end, not that it found a key and a certificate.
        auto add = [&](const char* what, std::string c, const char* password, const X509* cert, const EVP_PKEY* key,
                       W walked = W::Done) { r.push_back({what, std::move(c), password, cert, key, walked}); };
        // The key's certificate is the second one, so taking the first certificate would give b
        // and fail the row.
        add("openssl's order: certificates encrypted, then the shrouded key",
            container(vec(encryptedSafe(bags(certificateBag(b), certificateBag(a)), kPassword, 1, NID_pbe_WithSHA1And40BitRC2_CBC),
                          plainSafe(bags(shroudedKeyBag(k.a.get(), kPassword)))),
                      kPassword),
            kPassword, a, k.a.get());
        add("the key first, its certificate after the others",
            container(vec(plainSafe(bags(shroudedKeyBag(k.a.get(), kPassword), certificateBag(b), certificateBag(b),
                                         certificateBag(a)))),
                      kPassword),
            kPassword, a, k.a.get());
        // The certificates are met before the key here, so the choice between them has to wait
        // until the key is known.
        add("its certificate before the others",
            container(vec(plainSafe(bags(certificateBag(a), certificateBag(b), shroudedKeyBag(k.a.get(), kPassword)))),
                      kPassword),
            kPassword, a, k.a.get());
        // The first key decides even though the certificate of the second key comes before its
        // own: b is expected, not a.
        add("two keys: the first one counts",
            container(vec(plainSafe(bags(shroudedKeyBag(k.b.get(), kPassword), shroudedKeyBag(k.a.get(), kPassword),
                                         certificateBag(a), certificateBag(b)))),
                      kPassword),
            kPassword, b, k.b.get());
        // The id shared with the key sits on b's certificate, and a's has none. The expected
        // result is a, so the public key decides and the local key id does not.
        add("a decoy carries the key's local key id",
            container(vec(plainSafe(bags(std::move(certificateBag(b).localKeyId(keyId)), certificateBag(a),
                                         std::move(shroudedKeyBag(k.a.get(), kPassword).localKeyId(keyId))))),
                      kPassword),
            kPassword, a, k.a.get());
        // The key lies two nested safes deep and its certificate one, with b in a sibling safe
        // before them, so what is found must be carried across levels and siblings.
        add("nested safes in an encrypted safe",
            container(vec(encryptedSafe(bags(nestedBag(bags(certificateBag(b))),
                                             nestedBag(bags(nestedBag(bags(shroudedKeyBag(k.a.get(), kPassword))),
                                                            certificateBag(a)))),
                                        kPassword)),
                      kPassword),
            kPassword, a, k.a.get());
        add("a plain key bag",
            container(vec(plainSafe(bags(plainKeyBag(k.a.get()), certificateBag(a)))), kPassword), kPassword, a,
            k.a.get());
        add("no MAC: the password opens it",
            container(vec(encryptedSafe(bags(certificateBag(a)), kPassword), plainSafe(bags(shroudedKeyBag(k.a.get(), kPassword)))),
                      nullptr, Mac{.present = false}),
            kPassword, a, k.a.get());
        // With no MAC to check first, the wrong password shows only when a decryption fails. Both
        // the certificate's safe and the key are encrypted, so neither output can be filled.
        add("no MAC: a wrong password opens nothing",
            container(vec(encryptedSafe(bags(certificateBag(a)), kPassword), plainSafe(bags(shroudedKeyBag(k.a.get(), kPassword)))),
                      nullptr, Mac{.present = false}),
            "wrong", nullptr, nullptr, W::Refused);
        add("no MAC, no password",
            container(vec(plainSafe(bags(shroudedKeyBag(k.a.get(), nullptr), certificateBag(a)))), nullptr,
                      Mac{.present = false}),
            "", a, k.a.get());
        // PKCS#12 takes an empty password as two zero bytes and a missing one as no bytes at all,
        // which gives different MAC keys. The caller's "" has to open both forms; this row has the
        // missing one and the next the empty one.
        add("a MAC made with no password, opened with an empty one",
            container(vec(plainSafe(bags(shroudedKeyBag(k.a.get(), nullptr), certificateBag(a)))), nullptr), "", a,
            k.a.get());
        add("a MAC made with an empty password",
            container(vec(plainSafe(bags(shroudedKeyBag(k.a.get(), ""), certificateBag(a)))), ""), "", a, k.a.get());
        add("a wrong password",
            container(vec(plainSafe(bags(shroudedKeyBag(k.a.get(), kPassword), certificateBag(a)))), kPassword), "S3cret",
            nullptr, nullptr, W::Refused);
        // The key is given back without a certificate; b's is not put in its place.
        add("no certificate for the key", container(vec(plainSafe(bags(shroudedKeyBag(k.a.get(), kPassword), certificateBag(b)))), kPassword),
            kPassword, nullptr, k.a.get());
        // No key means no partner to look for, so both outputs are empty although the walk ends
        // with Done.
        add("certificates only", container(vec(plainSafe(bags(certificateBag(a), certificateBag(b)))), kPassword), kPassword,
            nullptr, nullptr);
        add("an RSA-PSS key: its certificate, the numbers as PKCS#1",
            container(vec(plainSafe(bags(certificateBag(a), certificateBag(k.certPss.get()),
                                         shroudedKeyBag(k.pss.get(), kPassword)))),
                      kPassword),
            kPassword, k.certPss.get(), k.pss.get());
        // The certificate holds the same modulus and exponent as the key, but under another key
        // type, and so it must not be chosen.
        add("an RSA key is not matched by its numbers under RSA-PSS",
            container(vec(plainSafe(bags(certificateBag(k.certAUnderPss.get()), shroudedKeyBag(k.a.get(), kPassword)))),
                      kPassword),
            kPassword, nullptr, k.a.get());
        add("an EC key: the certificate only",
            container(vec(plainSafe(bags(certificateBag(a), certificateBag(k.certEc.get()),
                                         shroudedKeyBag(k.ec.get(), kPassword)))),
                      kPassword),
            kPassword, k.certEc.get(), nullptr);
        // The bad name is on b's certificate, which would not be chosen anyway, yet it empties
        // both outputs: the key, met before it, must not be given back either.
        add("a friendly name that is no BMPString makes the library refuse",
            container(vec(plainSafe(bags(shroudedKeyBag(k.a.get(), kPassword),
                                         std::move(certificateBag(b).attribute(NID_friendlyName, V_ASN1_UTF8STRING, "b"))))),
                      kPassword),
            kPassword, nullptr, nullptr, W::Refused);
        {
            std::string trailing = container(vec(plainSafe(bags(shroudedKeyBag(k.a.get(), kPassword), certificateBag(a)))), kPassword);
            // The walk hands this container over with Library, so its own outputs are not
            // compared; the expected certificate and key then come from the library path through
            // the command.
            add("bytes after the container: the library path", trailing + "trailing", kPassword, a, k.a.get(), W::Library);
        }
        return r;
    }();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(row.container.empty());
        expectOutputs(openAllWays(plugin(), row.container, row.password, row.walked), row.certificate, row.key);
    }
}

// No derivation is started for a container that would pass the limits: it
// comes back as a container the library cannot open. Without the check each
// of these would hold the call for minutes.
TEST_F(P12Walk, RefusesWorkPastTheLimits) {
    const Keys& k = keys();
    X509* a = k.certA.get();
    const uint64_t over = pkcs12::kMaxIterations + 1;
    const int maxCount = 0x7fffffff;
    // shroudedBagWith gets an algorithm but neither key nor password, which is enough because the
    // container has to be refused before the bag is decrypted. The owner returned by pbkdf2 or
    // scrypt is a temporary that lives until the call ends, so the pointer from get() is valid
    // inside.
    auto keyWith = [&](const X509_ALGOR* algorithm) {
        return container(vec(plainSafe(bags(shroudedBagWith(algorithm), certificateBag(a)))), kPassword);
    };
    struct Row {
        const char* what;
        std::string container;
        const char* password;
    };
    // The scrypt rows count N·r·p: 2^14 · 8 · 8 is 1,048,576, just over 1,000,000, while 2^15 · 1
    // · 200,000 is 6,553,600,000, which no longer fits in 32 bits. In the rows at 800,000 and at
    // 1,000,000 no single count is over the limit, so the sum must refuse them; the empty
    // password, for instance, reaches 1,600,000 + 800,000 + 800,000 = 3,200,000.
    const Row rows[] = {
        {"a MAC count of 2^31-1",
         container(vec(plainSafe(bags(plainKeyBag(k.a.get()), certificateBag(a)))), kPassword, Mac{.recorded = maxCount}),
         kPassword},
        {"a MAC count just past the limit",
         container(vec(plainSafe(bags(plainKeyBag(k.a.get()), certificateBag(a)))), kPassword,
                   Mac{.recorded = static_cast<int>(over)}),
         kPassword},
        {"a PBKDF2 count of 2^31-1 for the key", keyWith(pbkdf2(maxCount).get()), kPassword},
        {"a PBKDF2 count of 2^31-1 for a later key", container(vec(plainSafe(bags(plainKeyBag(k.a.get()), shroudedBagWith(pbkdf2(maxCount).get()), certificateBag(a)))), kPassword), kPassword},
        {"a PBKDF2 count of 2^31-1 for a safe",
         container(vec(encryptedSafeWith(pbkdf2(maxCount).get()), plainSafe(bags(plainKeyBag(k.a.get())))), kPassword),
         kPassword},
        {"scrypt N=2^15, r=1, p=200,000", keyWith(scrypt(1 << 15, 1, 200000).get()), kPassword},
        {"scrypt N=2^14, r=8, p=8: N·r·p just past the limit", keyWith(scrypt(1 << 14, 8, 8).get()), kPassword},
        {"four derivations at 800,000",
         container(vec(encryptedSafeWith(pbkdf2(800000).get()), plainSafe(bags(shroudedBagWith(pbkdf2(800000).get())))),
                   kPassword, Mac{.recorded = 800000}),
         kPassword},
        {"an empty password tries the MAC twice: 2 x 800,000 + 800,000 + 800,000",
         container(vec(encryptedSafeWith(pbkdf2(800000).get()), plainSafe(bags(shroudedBagWith(pbkdf2(800000).get())))),
                   "", Mac{.recorded = 800000}),
         ""},
        {"a key met in an encrypted safe past the total",
         container(vec(encryptedSafe(bags(shroudedBagWith(pbkdf2(1000000).get())), kPassword),
                       encryptedSafeWith(pbkdf2(1000000).get())),
                   kPassword, Mac{.recorded = 1000000}),
         kPassword},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_FALSE(row.container.empty());
        // openAllWays runs the library path on these containers too, so that path must also come
        // back empty, and without doing the work, or the test itself would hang.
        expectOutputs(openAllWays(plugin(), row.container, row.password, pkcs12::Walked::Refused), nullptr, nullptr);
    }
}

// At the limits exactly, a container opens: a MAC and a key at 1,000,000
// iterations, with the certificate in plain sight.
TEST_F(P12Walk, OpensAtTheLimits) {
    const Keys& k = keys();
    // The limit is inclusive: this count opens, and one more is refused in the test above. The MAC
    // and the key together come to 2,000,000, so the limit on the sum must allow at least that.
    const int count = static_cast<int>(pkcs12::kMaxIterations);
    // The MAC here is made with the full count, as it has to verify; the refused containers only
    // need a count that can be read.
    const std::string atLimit = container(
        vec(plainSafe(bags(shroudedKeyBag(k.a.get(), kPassword, count), certificateBag(k.certA.get())))), kPassword,
        Mac{.iterations = count});
    expectOutputs(openAllWays(plugin(), atLimit, kPassword, pkcs12::Walked::Done), k.certA.get(), k.a.get());
}

}  // namespace
