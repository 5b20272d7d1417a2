// P12_TO_PEM on containers made by `openssl pkcs12 -export` and by Java's
// keytool, all generated in a temporary directory at test time.
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "fixtures/HostTest.h"
#include "fixtures/Commands.h"
#include "fixtures/Pem.h"
#include "fixtures/Tool.h"

namespace {

using fixtures::callP12ToPem;
using fixtures::readFile;
using fixtures::runTool;
using Args = std::vector<std::string>;
using Outputs = fixtures::ContainerOutputs;

// Keys and certificates made once for every container of the program.
class FromTools : public pwtest::PluginTest {
protected:
    // Runs once before the first test of the suite. Each openssl call gets the temporary directory
    // as its third argument, which is why the file names in the argument lists can be relative
    // while the C++ side goes through dir_->file(). Without the tools nothing is created and dir_
    // stays null.
    static void SetUpTestSuite() {
        if (!fixtures::kToolsAvailable) return;
        dir_ = new fixtures::TempDir;
        // The part shared by the four req commands. -nodes leaves the key files unencrypted, so
        // the later pkcs12 -export can read them without being given a second password.
        const Args selfSigned = {"req", "-x509", "-nodes", "-days", "2", "-sha256"};
        auto make = [](Args args) {
            const auto result = runTool("openssl", args, dir_->path());
            ASSERT_EQ(result.status, 0) << result.output;
        };
        // Copies the shared arguments before appending, so one certificate's options do not leak
        // into the next; "req" has to stay first because it names the openssl subcommand.
        auto withSelfSigned = [&](Args more) {
            Args args = selfSigned;
            args.insert(args.end(), more.begin(), more.end());
            return args;
        };
        make(withSelfSigned({"-newkey", "rsa:1024", "-keyout", "key.pem", "-out", "cert.pem", "-subj", "/CN=leaf"}));
        make(withSelfSigned({"-newkey", "rsa:1024", "-keyout", "ca1.key", "-out", "ca1.pem", "-subj", "/CN=ca one"}));
        make(withSelfSigned({"-newkey", "rsa:1024", "-keyout", "ca2.key", "-out", "ca2.pem", "-subj", "/CN=ca two"}));
        make(withSelfSigned({"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-keyout", "ec.key", "-out",
                             "ec.pem", "-subj", "/CN=ec leaf"}));
        // The two CA certificates one after the other, as -certfile reads them. Neither issued
        // cert.pem, which is self-signed like them; they are simply extra certificates in the
        // container.
        fixtures::writeFile(dir_->file("chain.pem"), readFile(dir_->file("ca1.pem")) + readFile(dir_->file("ca2.pem")));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        // The skip returns before PluginTest::SetUp, and GoogleTest then leaves out the test body,
        // so path() is not reached with a null dir_.
        if (!fixtures::kToolsAvailable) GTEST_SKIP() << "no openssl or keytool on this platform";
        PluginTest::SetUp();
    }

    static std::string path(const std::string& name) { return dir_->file(name); }

    // `openssl pkcs12 -export` with args; the container's bytes.
    static std::string exportContainer(const Args& args) {
        // The output name is fixed, so each call overwrites the container of the call before;
        // callers work on the returned bytes and not on the file.
        Args all = {"pkcs12", "-export", "-out", "out.p12"};
        all.insert(all.end(), args.begin(), args.end());
        const auto result = runTool("openssl", all, dir_->path());
        // EXPECT and not ASSERT, since ASSERT's bare return does not compile in a function that
        // returns a string. The tool's output goes into the failure message.
        EXPECT_EQ(result.status, 0) << result.output;
        return readFile(path("out.p12"));
    }

    // Compares the parsed certificates and not their text, so a different line length in the PEM
    // would not matter. The file named is one that SetUpTestSuite left in the shared directory.
    static void expectCertificate(const std::string& pem, const std::string& expectedFile) {
        EXPECT_EQ(fixtures::pemLabel(pem), "CERTIFICATE");
        CertificateOwner got = fixtures::readCertificate(pem);
        CertificateOwner expected = fixtures::readCertificate(readFile(path(expectedFile)));
        // Both must have parsed before X509_cmp may look at them. The ASSERT leaves only this
        // helper; the calling test carries on with its next check.
        ASSERT_TRUE(got && expected);
        EXPECT_EQ(X509_cmp(got.get(), expected.get()), 0);
    }

    // An unencrypted PKCS#1 key that openssl itself finds sound and that belongs to the certificate.
    static void expectRsaKey(const std::string& pem, const std::string& certificatePem) {
        EXPECT_EQ(fixtures::pemLabel(pem), "RSA PRIVATE KEY");
        // Proc-Type is the header line that a traditional PEM key carries when it is encrypted, so
        // its absence shows that the key came back in the clear.
        EXPECT_EQ(pem.find("Proc-Type"), std::string::npos);
        PkeyOwner key = fixtures::readPrivateKey(pem);
        CertificateOwner certificate = fixtures::readCertificate(certificatePem);
        ASSERT_TRUE(key && certificate);
        // Returns 1 only if the certificate's public key is the one belonging to this private key;
        // a sound key from some other pair fails here.
        EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
        // The key goes through a file because the openssl command reads it from one. The verdict
        // is taken from the text of the output, not from the exit status.
        fixtures::writeFile(path("got.key"), pem);
        const auto check = runTool("openssl", {"rsa", "-in", "got.key", "-check", "-noout"}, dir_->path());
        EXPECT_NE(check.output.find("RSA key ok"), std::string::npos) << check.output;
    }

    // Shared by all tests of the suite and owned by it: created in SetUpTestSuite, deleted in
    // TearDownTestSuite, null when the tools are not available.
    static fixtures::TempDir* dir_;
};

fixtures::TempDir* FromTools::dir_ = nullptr;

TEST_F(FromTools, OpenSslContainers) {
    const Args rsa = {"-inkey", "key.pem", "-in", "cert.pem"};
    // Takes base by value, so appending to it leaves rsa unchanged for the next row.
    auto with = [&](Args base, Args more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    // The password here is the one handed to the plug-in; the one the container is made with
    // stands in args after -passout. The rows for a wrong password differ in just these two.
    struct Row {
        const char* what;
        Args args;
        std::string password;
        const char* certificate;  // file of the certificate expected back; null: empty
        // True when the RSA key of cert.pem is expected back. False also covers the EC row, where
        // the certificate is returned but the key output has to be empty.
        bool key;
    };
    // Some rows fix a choice as well as a format. With the chain, three certificates are in the
    // container and the one returned must be cert.pem, the key's own. With certificates only there
    // is no key to choose by, and both outputs must be empty. The first wrong password, s3creT,
    // differs from the right one in the case of its last letter.
    const Row rows[] = {
        {"modern: AES-256, PBKDF2, SHA-256 MAC", with(rsa, {"-passout", "pass:s3cret"}), "s3cret", "cert.pem", true},
        {"modern, wrong password", with(rsa, {"-passout", "pass:s3cret"}), "s3creT", nullptr, false},
        {"legacy: RC2-40, 3DES, SHA-1 MAC", with(rsa, {"-legacy", "-passout", "pass:s3cret"}), "s3cret", "cert.pem",
         true},
        {"legacy, wrong password", with(rsa, {"-legacy", "-passout", "pass:s3cret"}), "", nullptr, false},
        {"an empty password", with(rsa, {"-passout", "pass:"}), "", "cert.pem", true},
        {"an empty legacy password", with(rsa, {"-legacy", "-passout", "pass:"}), "", "cert.pem", true},
        {"no password: nothing encrypted, no MAC",
         with(rsa, {"-keypbe", "NONE", "-certpbe", "NONE", "-nomac", "-passout", "pass:"}), "", "cert.pem", true},
        {"a password outside ASCII", with(rsa, {"-passout", "pass:pässwörd €"}), "pässwörd €", "cert.pem", true},
        {"a chain of two more certificates", with(rsa, {"-certfile", "chain.pem", "-passout", "pass:s3cret"}),
         "s3cret", "cert.pem", true},
        {"an EC key", {"-inkey", "ec.key", "-in", "ec.pem", "-passout", "pass:s3cret"}, "s3cret", "ec.pem", false},
        {"certificates only", {"-nokeys", "-in", "cert.pem", "-certfile", "chain.pem", "-passout", "pass:s3cret"},
         "s3cret", nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string container = exportContainer(row.args);
        ASSERT_FALSE(container.empty());
        const Outputs out = callP12ToPem(plugin(), container, row.password);
        // A null certificate is not a row without a check: the output must then be the empty
        // string, so a failed call may not leave a partial result.
        if (row.certificate)
            expectCertificate(out.certificate, row.certificate);
        else
            EXPECT_EQ(out.certificate, "");
        // cert.pem serves for every row with a key, since those rows are all built from rsa.
        if (row.key)
            expectRsaKey(out.privateKey, readFile(path("cert.pem")));
        else
            EXPECT_EQ(out.privateKey, "");
    }
}

TEST_F(FromTools, PemTextOfAContainerIsNoContainer) {
    // A .p12 handed over as base64 text rather than its DER bytes.
    const std::string container = exportContainer({"-inkey", "key.pem", "-in", "cert.pem", "-passout", "pass:s3cret"});
    fixtures::writeFile(path("out.der"), container);
    const auto base64 = runTool("openssl", {"base64", "-in", "out.der"}, dir_->path());
    ASSERT_EQ(base64.status, 0);
    // The password is the right one and the bytes decode to a valid container, so the base64 form
    // alone is what must lead to two empty outputs.
    const Outputs out = callP12ToPem(plugin(), base64.output, "s3cret");
    EXPECT_EQ(out.certificate, "");
    EXPECT_EQ(out.privateKey, "");
}

TEST_F(FromTools, KeytoolKeystore) {
    const auto made = runTool("keytool",
                              {"-genkeypair", "-storetype", "PKCS12", "-keystore", "keytool.p12", "-storepass",
                               "s3cret-store", "-alias", "pellwick", "-keyalg", "RSA", "-keysize", "2048", "-dname",
                               "CN=keytool.test, O=Pellwick", "-validity", "2", "-noprompt"},
                              dir_->path());
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string keystore = readFile(path("keytool.p12"));

    const Outputs out = callP12ToPem(plugin(), keystore, "s3cret-store");
    EXPECT_EQ(fixtures::pemLabel(out.certificate), "CERTIFICATE");
    CertificateOwner certificate = fixtures::readCertificate(out.certificate);
    ASSERT_TRUE(certificate);
    // The order is the reverse of -dname: a name written as text starts with its last component,
    // so O, written second, is entry 0 of the encoded name and CN is entry 1.
    const auto subject = fixtures::nameEntries(X509_get_subject_name(certificate.get()));
    ASSERT_EQ(subject.size(), 2u);
    EXPECT_EQ(subject[0].value, "Pellwick");
    EXPECT_EQ(subject[1].value, "keytool.test");
    // keytool keeps its key inside the keystore, so there is no certificate file to compare with;
    // the key is held against the certificate from the same call.
    expectRsaKey(out.privateKey, out.certificate);

    // The password without its last letter. Joining both outputs checks in one comparison that
    // each is empty.
    const Outputs wrong = callP12ToPem(plugin(), keystore, "s3cret-stor");
    EXPECT_EQ(wrong.certificate + wrong.privateKey, "");
}

}  // namespace
