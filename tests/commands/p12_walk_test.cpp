// P12_TO_PEM's walk against PKCS12_parse on the containers of
// fixtures/Pkcs12Cases.h. Every case is opened three ways: the command
// through the host, the walk alone, and the library path alone; all agree.
#include <string>

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "fixtures/HostTest.h"
#include "fixtures/Commands.h"
#include "fixtures/Pem.h"
#include "fixtures/Pkcs12Cases.h"

namespace {

using fixtures::callP12ToPem;
using fixtures::p12::Case;

class P12Walk : public pwtest::PluginTest {
protected:
    void openAllWays(const Case& c) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.container.empty());
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.container.data());
        const pkcs12::Pem library = pkcs12::openWithLibrary(bytes, c.container.size(), c.password);
        pkcs12::Pem walked;
        EXPECT_EQ(pkcs12::walk(bytes, c.container.size(), c.password, walked), c.walked);
        if (c.walked == pkcs12::Walked::Done) {
            EXPECT_EQ(walked.certificate, library.certificate);
            EXPECT_EQ(walked.privateKey, library.privateKey);
        }
        const fixtures::ContainerOutputs command = callP12ToPem(plugin(), c.container, c.password);
        EXPECT_EQ(command.certificate, library.certificate);
        EXPECT_EQ(command.privateKey, library.privateKey);
        expectOutputs(command, c.certificate, c.key);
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

// Without the check each of these would hold the call for minutes; they
// come back as containers the library cannot open.
TEST_F(P12Walk, RefusesWorkPastTheLimits) {
    for (const Case& c : fixtures::p12::refusalCases()) openAllWays(c);
}

TEST_F(P12Walk, OpensAtTheLimits) {
    openAllWays(fixtures::p12::atTheLimits());
}

}  // namespace
