// The outputs of MAKE_CERTIFICATE as the openssl command-line tool sees them.
#include <climits>
#include <string>
#include <vector>

#include <openssl/opensslconf.h>

#include "fixtures/HostTest.h"
#include "fixtures/Platform.h"
#include "fixtures/Tool.h"

namespace {

using fixtures::runTool;

// MDC-2 and RIPEMD-160 live in the legacy provider on some builds.
const std::vector<std::string> kProviders = {"-provider", "default", "-provider", "legacy"};

// Options go before the file operands, which end the options of verify.
std::vector<std::string> withProviders(std::vector<std::string> args) {
    // The first argument is the subcommand and has to stay first: verify -CAfile x becomes verify
    // -provider default -provider legacy -CAfile x. The default provider is named too, because
    // openssl no longer loads it by itself once another is requested.
    args.insert(args.begin() + 1, kProviders.begin(), kProviders.end());
    return args;
}

// Runs MAKE_CERTIFICATE once for each digest code, writes its four PEM outputs to a fresh
// directory and lets the openssl tool judge them. The private key is checked first, and its
// modulus then serves as the reference that the public key, certificate and request must match.
class OpenSslAccepts : public pwtest::PluginTest {
protected:
    void SetUp() override {
        // The skip returns from this function at once, so the plug-in's own set-up does not run
        // where the tools are missing.
        if (!fixtures::kToolsAvailable) GTEST_SKIP() << "no openssl tool on this platform";
        PluginTest::SetUp();
    }
};

TEST_F(OpenSslAccepts, EveryOutputOfEveryDigest) {
    struct Row {
        int32_t code;
        const char* algorithm;  // as openssl x509 -text names the signature
        int32_t bits;
    };
    // Code 42 stands for a code outside the list and is expected to sign with SHA-256, like code
    // 3.
    const Row rows[] = {
        {0, "md5WithRSAEncryption", 1024},    {1, "sha1WithRSAEncryption", 1024},
        {2, "sha224WithRSAEncryption", 1024}, {3, "sha256WithRSAEncryption", 2048},
        {4, "sha384WithRSAEncryption", 1024}, {5, "sha512WithRSAEncryption", 1024},
        {6, "mdc2WithRSA", 1024},             {7, "ripemd160WithRSA", 1024},
        {42, "sha256WithRSAEncryption", 1024},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("digest code " + std::to_string(row.code));
        fixtures::TempDir dir;
        {
            // Parameters count from 1: three numbers, two arrays, then the four empty texts that
            // receive the outputs as 6 to 9. Element 0 of each array is left empty, and the names
            // and values pair up from element 1, CN with interop.test.
            pwhost::Call call;
            call.addLongint(row.code);
            call.addLongint(row.bits);
            call.addLongint(30);
            call.addTextArray(std::vector<std::string>{"", "CN", "O", "L"});
            call.addTextArray(std::vector<std::string>{"", "interop.test", "Pellwick", "Zürich"});
            for (int i = 0; i < 4; ++i) call.addText("");
            call.run(plugin(), "MAKE_CERTIFICATE");
            fixtures::writeFile(dir.file("request.pem"), call.text(6));
            fixtures::writeFile(dir.file("certificate.pem"), call.text(7));
            fixtures::writeFile(dir.file("public-key.pem"), call.text(8));
            fixtures::writeFile(dir.file("private-key.pem"), call.text(9));
        }

        const auto check = runTool("openssl", {"rsa", "-in", "private-key.pem", "-check", "-noout"}, dir.path());
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_NE(check.output.find("RSA key ok"), std::string::npos) << check.output;
        const auto keyModulus = runTool("openssl", {"rsa", "-in", "private-key.pem", "-noout", "-modulus"}, dir.path());
        // The public key is in the PKCS #1 form, which rsa reads only with -RSAPublicKey_in;
        // -pubin expects a different structure.
        const auto publicModulus = runTool(
            "openssl", {"rsa", "-RSAPublicKey_in", "-in", "public-key.pem", "-noout", "-modulus"}, dir.path());
        EXPECT_EQ(keyModulus.status, 0) << keyModulus.output;
        EXPECT_EQ(publicModulus.output, keyModulus.output);

        // Without MDC-2 signing the key pair is still made and has been checked above, but the
        // request and certificate come back empty, so the remaining steps have nothing to read.
        if (row.code == 6 && !fixtures::loadedPlatform().signsWithMdc2) {
            EXPECT_EQ(fixtures::readFile(dir.file("request.pem")), "");
            EXPECT_EQ(fixtures::readFile(dir.file("certificate.pem")), "");
            continue;
        }
        // This machine's openssl checks an MDC-2 signature only where its
        // libcrypto has MDC-2 (Debian's has none); it reads the rest.
        const bool checksSignatures = row.code != 6 || fixtures::kChecksMdc2;
        if (checksSignatures) {
            // A request is signed with its own key, so it can be verified without any other file.
            const auto request =
                runTool("openssl", withProviders({"req", "-in", "request.pem", "-noout", "-verify"}), dir.path());
            EXPECT_EQ(request.status, 0) << request.output;
            EXPECT_NE(request.output.find("verify OK"), std::string::npos) << request.output;
        }

        // The utf8 name option prints Zürich as it is, so that the match below does not meet an
        // escaped form.
        const auto text = runTool(
            "openssl", withProviders({"x509", "-in", "certificate.pem", "-noout", "-text", "-nameopt", "utf8"}),
            dir.path());
        EXPECT_EQ(text.status, 0) << text.output;
        // Issuer and subject are expected to be equal, with the fields in the order they were
        // passed.
        for (const std::string& expected :
             {std::string("Version: 3 (0x2)"), std::string("Serial Number: 1 (0x1)"),
              std::string("Signature Algorithm: ") + row.algorithm,
              std::string("Issuer: CN=interop.test, O=Pellwick, L=Zürich"),
              std::string("Subject: CN=interop.test, O=Pellwick, L=Zürich")})
            EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
        EXPECT_EQ(text.output.find("X509v3 extensions"), std::string::npos) << text.output;

        if (checksSignatures) {
            // The certificate serves as its own trust anchor. Openssl does not normally check the
            // signature of a trusted self-signed certificate, so without -check_ss_sig a bad one
            // could pass.
            const auto verify = runTool(
                "openssl", withProviders({"verify", "-check_ss_sig", "-CAfile", "certificate.pem", "certificate.pem"}),
                dir.path());
            EXPECT_EQ(verify.status, 0) << verify.output;
            EXPECT_EQ(verify.output, "certificate.pem: OK\n");
        }

        const auto certificateModulus =
            runTool("openssl", {"x509", "-in", "certificate.pem", "-noout", "-modulus"}, dir.path());
        const auto requestModulus = runTool("openssl", {"req", "-in", "request.pem", "-noout", "-modulus"}, dir.path());
        // An equal modulus ties each output to the same key pair, which the signature checks
        // cannot show in a run that leaves them out.
        EXPECT_EQ(certificateModulus.output, keyModulus.output);
        EXPECT_EQ(requestModulus.output, keyModulus.output);
    }
}

}  // namespace
