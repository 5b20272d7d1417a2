// P12_TO_PEM (and P12_TO_PEM_CHAIN's walk) against plain PKCS12_parse (fixtures/Pkcs12Reference.h) on the
// containers of fixtures/Pkcs12Cases.h. Every case is opened through the
// host and directly, in DER, with a byte after it, and with its outer
// SEQUENCE in BER (which sends it through d2i_PKCS12_bio and DER first); all
// agree with the reference, except where the limits refuse a container,
// before any derivation.
#include <string>
#include <utility>

#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "fixtures/HostTest.h"
#include "fixtures/Commands.h"
#include "fixtures/Pem.h"
#include "fixtures/Pkcs12Cases.h"
#include "fixtures/Pkcs12Reference.h"

namespace {

using fixtures::callP12ToPem;
using fixtures::p12::Case;

class P12Walk : public pwtest::PluginTest {
protected:
    void openAllWays(const Case& c) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.container.empty());
        // Not for what the limits refuse: PKCS12_parse would work through it.
        fixtures::p12::Reference reference;
        if (c.walked != pkcs12::Walked::OverLimits) {
            reference = fixtures::p12::referenceOpen(c.container, c.password);
            EXPECT_EQ(reference.parsed, c.walked == pkcs12::Walked::Done && !c.libraryRefuses);
            EXPECT_EQ(reference.otherFriendlyName, c.libraryRefuses);
        }
        const struct {
            const char* form;
            std::string bytes;
        } forms[] = {{"in DER", c.container},
                     {"with a byte after it", c.container + std::string(1, '\0')},
                     {"its outer SEQUENCE in BER", berOuter(c.container)}};
        for (const auto& [form, bytes] : forms) {
            SCOPED_TRACE(form);
            if (bytes.empty()) continue;
            pkcs12::Pem opened;
            EXPECT_EQ(pkcs12::openContainer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                            c.password, opened),
                      c.walked);
            if (c.walked != pkcs12::Walked::OverLimits && !c.libraryRefuses) {
                EXPECT_EQ(opened.certificate, reference.certificate);
                EXPECT_EQ(opened.privateKey, reference.privateKey);
            }
            const fixtures::ContainerOutputs command = callP12ToPem(plugin(), bytes, c.password);
            EXPECT_EQ(command.certificate, opened.certificate);
            EXPECT_EQ(command.privateKey, opened.privateKey);
            expectOutputs(command, c.certificate, c.key);

            // P12_TO_PEM_CHAIN's walk: the same choice and ending, the key
            // of any kind, PKCS12_parse's other certificates in its order.
            pkcs12::Pem whole;
            EXPECT_EQ(pkcs12::openContainer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                            c.password, whole, pkcs12::Wanted::Whole),
                      c.walked);
            if (c.walked != pkcs12::Walked::OverLimits && !c.libraryRefuses) {
                EXPECT_EQ(whole.certificate, reference.certificate);
                EXPECT_EQ(whole.privateKey, reference.anyKey);
                EXPECT_EQ(whole.others, reference.hadKey ? reference.chain : std::vector<std::string>{});
            }
        }
    }

    // The container with its outer SEQUENCE in indefinite length: the library
    // decodes it, the walk cannot read it in place.
    // Nothing for bytes that are not one element.
    static std::string berOuter(const std::string& der) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        long length = 0;
        int tag = 0, cls = 0;
        const unsigned char* contents = p;
        if (ASN1_get_object(&contents, &length, &tag, &cls, static_cast<long>(der.size())) != V_ASN1_CONSTRUCTED ||
            static_cast<size_t>(contents - p + length) != der.size())
            return {};
        return std::string("\x30\x80", 2) + der.substr(static_cast<size_t>(contents - p)) + std::string(2, '\0');
    }

    static void expectOutputs(const fixtures::ContainerOutputs& out, const X509* certificate, const EVP_PKEY* key) {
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
            RsaOwner want(EVP_PKEY_get1_RSA(const_cast<EVP_PKEY*>(key)));
            RsaOwner have(EVP_PKEY_get1_RSA(got.get()));
            ASSERT_TRUE(want && have);
            EXPECT_EQ(BN_cmp(RSA_get0_n(want.get()), RSA_get0_n(have.get())), 0);
            EXPECT_EQ(BN_cmp(RSA_get0_d(want.get()), RSA_get0_d(have.get())), 0);
        } else {
            EXPECT_EQ(out.privateKey, "");
        }
    }
};

TEST_F(P12Walk, ChoosesAsPkcs12ParseDoes) {
    for (const Case& c : fixtures::p12::choiceCases()) openAllWays(c);
}

// Without the check each of these would hold the call for minutes, or
// derive with another count than the one written; they come back empty,
// before any derivation.
TEST_F(P12Walk, RefusesWorkPastTheLimits) {
    for (const Case& c : fixtures::p12::refusalCases()) openAllWays(c);
}

TEST_F(P12Walk, OpensAMacAndAKeyAtAMillion) {
    openAllWays(fixtures::p12::atTheLimits());
}

// Where the MAC, the encrypted safes and the shrouded key in a plain safe
// show their parameters, their keys are derived together before the MAC is
// checked. The key in sight is derived so only when the limits admit it
// beside everything else, and then counts, once, whichever key the walk
// takes. (Its own count alone is within the limit in every case here.)
TEST_F(P12Walk, CountsTheKeysItDerivesAhead) {
    using namespace fixtures::p12;
    using pkcs12::Walked;
    const Keys& k = keys();
    X509* a = k.certA.get();
    const uint64_t perIteration = *pkcs12::derivationWork(pbkdf2(1).get());
    // The MAC and an encrypted safe at one iteration, as every container below has.
    const std::string probe = container(vec(encryptedSafe(bags(certificateBag(a)), kPassword)), kPassword);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(probe.data());
    Pkcs12Owner probed(d2i_PKCS12(nullptr, &p, static_cast<long>(probe.size())));
    ASSERT_TRUE(probed);
    const uint64_t fixed = *pkcs12::macWork(probed.get(), 1) + perIteration;
    // The last count of the key in sight admitted beside them.
    const int last = static_cast<int>((pkcs12::kMaxWork - fixed) / perIteration);
    ASSERT_LE(static_cast<uint64_t>(last + 1) * perIteration, pkcs12::kMaxWork);

    const auto open = [&](const std::string& bytes) {
        pkcs12::Pem opened;
        const Walked walked = pkcs12::openContainer(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                    bytes.size(), kPassword, opened);
        const fixtures::ContainerOutputs command = callP12ToPem(plugin(), bytes, kPassword);
        EXPECT_EQ(command.certificate, opened.certificate);
        EXPECT_EQ(command.privateKey, opened.privateKey);
        return std::pair{walked, command};
    };
    // The first key, in the encrypted safe, then a key in sight that the
    // walk never takes (its ciphertext is junk).
    const auto keyMetLater = [&](int keyInSightCount) {
        return container(vec(encryptedSafe(bags(shroudedKeyBag(k.a.get(), kPassword), certificateBag(a)), kPassword),
                             plainSafe(bags(shroudedBagWith(pbkdf2(keyInSightCount).get())))),
                         kPassword);
    };
    {
        SCOPED_TRACE("the key in sight at the last count admitted: derived ahead, the first key then past the sum");
        const auto [walked, out] = open(keyMetLater(last));
        EXPECT_EQ(walked, Walked::OverLimits);
        expectOutputs(out, nullptr, nullptr);
    }
    {
        SCOPED_TRACE("the key in sight at the first count refused: left out, the first key opens as PKCS12_parse");
        const std::string bytes = keyMetLater(last + 1);
        const auto [walked, out] = open(bytes);
        EXPECT_EQ(walked, Walked::Done);
        const Reference reference = referenceOpen(bytes, kPassword);
        ASSERT_TRUE(reference.parsed);
        EXPECT_EQ(out.certificate, reference.certificate);
        EXPECT_EQ(out.privateKey, reference.privateKey);
        expectOutputs(out, a, k.a.get());
    }
    {
        SCOPED_TRACE("openssl's order, the key in sight at more than half the rest: derived ahead, counted once");
        const int count = last / 2 + 1;
        const auto [walked, out] = open(container(
            vec(encryptedSafe(bags(certificateBag(a)), kPassword),
                plainSafe(bags(shroudedKeyBag(k.a.get(), kPassword, count)))),
            kPassword));
        EXPECT_EQ(walked, Walked::Done);
        expectOutputs(out, a, k.a.get());
    }
}

}  // namespace
