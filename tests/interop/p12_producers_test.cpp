// P12_TO_PEM (and P12_TO_PEM_CHAIN) on the containers every producer the scripts install writes,
// made at test time: openssl, GnuTLS certtool, Java keytool, NSS pk12util and
// Python cryptography, at their default counts and at 1,000,000, legacy and
// modern, with a password and with the empty one. Each opens with the
// certificate and the key `openssl pkcs12 -nodes -legacy` prints, byte for
// byte (the key as PKCS#1, as `openssl rsa -traditional` writes it).
#include <string>
#include <vector>

#include "fixtures/Commands.h"
#include "fixtures/HostTest.h"
#include "fixtures/Pem.h"
#include "fixtures/Tool.h"

namespace {

using fixtures::callP12ToPem;
using fixtures::readFile;
using fixtures::runTool;
using Args = std::vector<std::string>;

struct Made {
    const char* what;
    const char* tool;
    Args args;  // writes out.p12 in the test's directory
    std::string password;
};

constexpr const char* kMakeWithPython = R"(import sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.serialization import pkcs12
chained = len(sys.argv) > 5
key = serialization.load_pem_private_key(open("ec-key.pem" if chained else "key.pem", "rb").read(), None)
cert = x509.load_pem_x509_certificate(open("ec.pem" if chained else "cert.pem", "rb").read())
cas = [x509.load_pem_x509_certificate(open("ca.pem", "rb").read())] if chained else None
rounds, algorithm, mac, password = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].encode()
if rounds == "default":
    encryption = serialization.BestAvailableEncryption(password)
else:
    encryption = (serialization.PrivateFormat.PKCS12.encryption_builder().kdf_rounds(int(rounds))
                  .key_cert_algorithm(getattr(pkcs12.PBES, algorithm)).hmac_hash(getattr(hashes, mac)())
                  .build(password))
open("out.p12", "wb").write(pkcs12.serialize_key_and_certificates(b"leaf", key, cert, cas, encryption))
)";

class Producers : public pwtest::PluginTest {
protected:
    static void SetUpTestSuite() {
        if (!fixtures::kToolsAvailable) return;
        dir_ = new fixtures::TempDir;
        const auto made = runTool("openssl",
                                  {"req", "-x509", "-nodes", "-days", "2", "-newkey", "rsa:1024", "-keyout", "key.pem",
                                   "-out", "cert.pem", "-subj", "/CN=leaf"},
                                  dir_->path());
        ASSERT_EQ(made.status, 0) << made.output;
        fixtures::writeFile(dir_->file("make.py"), kMakeWithPython);
        // An EC leaf issued by an RSA authority, for the whole containers.
        for (const Args& step : {Args{"req", "-x509", "-nodes", "-days", "2", "-newkey", "rsa:1024", "-keyout", "ca-key.pem",
                                      "-out", "ca.pem", "-subj", "/CN=producers authority", "-addext",
                                      "keyUsage=critical,keyCertSign"},
                                 Args{"req", "-new", "-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                      "-keyout", "ec-key.pem", "-out", "ec.csr", "-subj", "/CN=ec leaf"},
                                 Args{"x509", "-req", "-in", "ec.csr", "-CA", "ca.pem", "-CAkey", "ca-key.pem",
                                      "-set_serial", "7", "-days", "2", "-out", "ec.pem"}}) {
            const auto done = runTool("openssl", step, dir_->path());
            ASSERT_EQ(done.status, 0) << done.output;
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!fixtures::kToolsAvailable) GTEST_SKIP() << "no producers' tools on this platform";
        PluginTest::SetUp();
    }

    static void run(const char* tool, const Args& args) {
        const auto result = runTool(tool, args, dir_->path());
        EXPECT_EQ(result.status, 0) << tool << ": " << result.output;
    }

    // Makes a row's container: its bytes, and what `openssl pkcs12 -nodes
    // -legacy` prints of it.
    static std::string make(const Made& row, std::string& printed) {
        std::filesystem::remove(dir_->file("out.p12"));
        run(row.tool, row.args);
        run("openssl", {"pkcs12", "-in", "out.p12", "-nodes", "-legacy", "-passin", "pass:" + row.password, "-out",
                        "expected.pem"});
        printed = readFile(dir_->file("expected.pem"));
        return readFile(dir_->file("out.p12"));
    }

    // Makes each container and opens it both ways.
    void openEach(const std::vector<Made>& rows) {
        for (const Made& row : rows) {
            SCOPED_TRACE(row.what);
            std::string expected;
            const std::string container = make(row, expected);
            ASSERT_FALSE(container.empty());
            const std::string certificate = block(expected, "CERTIFICATE");
            fixtures::writeFile(dir_->file("pkcs8.pem"), block(expected, "PRIVATE KEY"));
            run("openssl", {"rsa", "-in", "pkcs8.pem", "-traditional", "-out", "pkcs1.pem"});
            const std::string key = readFile(dir_->file("pkcs1.pem"));
            ASSERT_FALSE(certificate.empty());
            ASSERT_NE(key.find("-----BEGIN RSA PRIVATE KEY-----"), std::string::npos);

            const fixtures::ContainerOutputs out = callP12ToPem(plugin(), container, row.password);
            EXPECT_EQ(out.certificate, certificate);
            EXPECT_EQ(out.privateKey, key);
        }
    }

    // Makes each container of the EC leaf (with its authority where the
    // producer takes a chain) and opens it with P12_TO_PEM_CHAIN: the leaf,
    // the authority as the chain, and the key as `openssl pkcs12 -nodes`
    // prints it, PKCS#8, byte for byte.
    void openWhole(const std::vector<Made>& rows, bool chained) {
        const std::string leaf = readFile(dir_->file("ec.pem"));
        const std::string authority = readFile(dir_->file("ca.pem"));
        for (const Made& row : rows) {
            SCOPED_TRACE(row.what);
            std::string printed;
            const std::string container = make(row, printed);
            ASSERT_FALSE(container.empty());
            const std::string key = block(printed, "PRIVATE KEY");
            ASSERT_FALSE(key.empty());
            const fixtures::WholeContainerOutputs out = fixtures::callP12ToPemChain(plugin(), container, row.password);
            if (chained) {
                EXPECT_EQ(out.certificate, leaf);
                EXPECT_EQ(out.chain, authority);
            } else {
                EXPECT_EQ(out.certificate, block(printed, "CERTIFICATE"));
                EXPECT_EQ(out.chain, "");
            }
            EXPECT_EQ(out.privateKey, key);
        }
    }

    // The first PEM block of that label in text.
    static std::string block(const std::string& text, const std::string& label) {
        const std::vector<std::string> found = fixtures::pemBlocksLabelled(text, label);
        return found.empty() ? std::string() : found.front();
    }

    static Args openssl(Args more, const std::string& password) {
        Args args = {"pkcs12", "-export", "-inkey", "key.pem", "-in", "cert.pem", "-name", "leaf", "-out", "out.p12",
                     "-passout", "pass:" + password};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    static Args certtool(Args more) {
        Args args = {"--to-p12", "--load-privkey", "key.pem", "--load-certificate", "cert.pem", "--p12-name", "leaf",
                     "--outder", "--outfile", "out.p12"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    static Args keytool(Args more, const std::string& password) {
        Args args = {"-genkeypair", "-storetype", "PKCS12", "-keystore", "out.p12", "-storepass", password, "-alias",
                     "leaf", "-keyalg", "RSA", "-keysize", "1024", "-dname", "CN=leaf", "-validity", "2", "-noprompt"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    static Args python(const char* rounds, const char* algorithm, const char* mac, const std::string& password) {
        return {"make.py", rounds, algorithm, mac, password};
    }

    static fixtures::TempDir* dir_;
};

fixtures::TempDir* Producers::dir_ = nullptr;

const std::string kPassword = "s3cret-pw";
const Args kMillion = {"-J-Dkeystore.pkcs12.certPbeIterationCount=1000000",
                       "-J-Dkeystore.pkcs12.keyPbeIterationCount=1000000",
                       "-J-Dkeystore.pkcs12.macIterationCount=1000000"};

TEST_F(Producers, OpenSsl) {
    openEach({
        {"default: PBES2 AES-256, SHA-256 MAC", "openssl", openssl({}, kPassword), kPassword},
        {"-legacy: RC2-40 and 3DES, SHA-1 MAC", "openssl", openssl({"-legacy"}, kPassword), kPassword},
        {"-descert", "openssl", openssl({"-descert"}, kPassword), kPassword},
        {"-macalg sha1", "openssl", openssl({"-macalg", "sha1"}, kPassword), kPassword},
        {"-macalg sha512, empty password", "openssl", openssl({"-macalg", "sha512"}, ""), ""},
        {"-legacy, empty password", "openssl", openssl({"-legacy"}, ""), ""},
        {"-legacy -iter 1000000, empty password", "openssl", openssl({"-legacy", "-iter", "1000000"}, ""), ""},
        // The most work a producer asks for here: the MAC tried twice.
        {"-iter 1000000 -macalg sha512, empty password", "openssl",
         openssl({"-iter", "1000000", "-macalg", "sha512"}, ""), ""},
    });
}

// certtool writes 600,000 iterations, whatever the cipher; no option changes it.
TEST_F(Producers, GnuTlsCerttool) {
    std::vector<Made> rows;
    for (const char* cipher : {"3des-pkcs12", "3des", "aes-128", "aes-192", "aes-256", "rc2-40", "arcfour"})
        rows.push_back({cipher, "certtool", certtool({"--pkcs-cipher", cipher, "--password", kPassword}), kPassword});
    rows.push_back({"--empty-password", "certtool", certtool({"--empty-password"}), ""});
    openEach(rows);
}

// With the legacy property keytool ignores the count properties.
TEST_F(Producers, JavaKeytool) {
    Args million = kMillion;
    million.push_back("-J-Dkeystore.pkcs12.macAlgorithm=HmacPBESHA512");
    openEach({
        {"modern: PBES2 AES-256, SHA-256 MAC, 10,000", "keytool", keytool({}, kPassword), kPassword},
        {"legacy: RC2-40 and 3DES, SHA-1 MAC", "keytool", keytool({"-J-Dkeystore.pkcs12.legacy"}, kPassword),
         kPassword},
        {"modern at 1,000,000, SHA-512 MAC", "keytool", keytool(million, kPassword), kPassword},
    });
}

// pk12util exports from an NSS database, at 600,000 iterations.
TEST_F(Producers, NssPk12util) {
    std::filesystem::create_directory(dir_->file("nss"));
    const std::string db = "sql:" + dir_->file("nss");
    run("certutil", {"-N", "-d", db, "--empty-password"});
    run("openssl", openssl({"-iter", "1"}, kPassword));
    run("pk12util", {"-i", "out.p12", "-d", db, "-W", kPassword, "-K", ""});
    const auto pk12util = [&](Args more, const std::string& password) {
        Args args = {"-o", "out.p12", "-n", "leaf", "-d", db, "-W", password, "-K", ""};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    openEach({
        {"default: PBES2 AES-256 and AES-128, SHA-256 MAC", "pk12util", pk12util({}, kPassword), kPassword},
        {"legacy: 3DES and RC2-40, SHA-1 MAC", "pk12util",
         pk12util({"-c", "PKCS #12 V2 PBE With SHA-1 And 3KEY Triple DES-CBC", "-C",
                   "PKCS #12 V2 PBE With SHA-1 And 40 Bit RC2 CBC", "-M", "SHA-1"},
                  kPassword),
         kPassword},
        {"empty password", "pk12util", pk12util({}, ""), ""},
    });
}

TEST_F(Producers, WholeContainersOfEachProducer) {
    const Args ec = {"-inkey", "ec-key.pem", "-in", "ec.pem", "-certfile", "ca.pem", "-name", "leaf", "-out", "out.p12",
                     "-passout", "pass:" + kPassword};
    Args legacy = {"pkcs12", "-export", "-legacy"};
    legacy.insert(legacy.end(), ec.begin(), ec.end());
    Args modern = {"pkcs12", "-export"};
    modern.insert(modern.end(), ec.begin(), ec.end());
    openWhole({{"openssl, default", "openssl", modern, kPassword},
               {"openssl, -legacy", "openssl", legacy, kPassword},
               {"certtool", "certtool",
                {"--to-p12", "--load-privkey", "ec-key.pem", "--load-certificate", "ec.pem", "--load-ca-certificate",
                 "ca.pem", "--p12-name", "leaf", "--outder", "--outfile", "out.p12", "--password", kPassword},
                kPassword},
               {"Python cryptography", "python3", {"make.py", "default", "", "", kPassword, "chain"}, kPassword}},
              true);
    // NSS exports what it imported, the chain with it.
    std::filesystem::create_directory(dir_->file("nss-whole"));
    const std::string db = "sql:" + dir_->file("nss-whole");
    run("certutil", {"-N", "-d", db, "--empty-password"});
    run("openssl", modern);
    run("pk12util", {"-i", "out.p12", "-d", db, "-W", kPassword, "-K", ""});
    openWhole({{"pk12util", "pk12util", {"-o", "out.p12", "-n", "leaf", "-d", db, "-W", kPassword, "-K", ""}, kPassword}},
              true);
    // keytool makes its own key pair, self-signed.
    openWhole({{"keytool, EC", "keytool",
                {"-genkeypair", "-storetype", "PKCS12", "-keystore", "out.p12", "-storepass", kPassword, "-alias", "leaf",
                 "-keyalg", "EC", "-groupname", "secp256r1", "-dname", "CN=leaf", "-validity", "2", "-noprompt"},
                kPassword}},
              false);
}

// Python refuses an empty password for an encrypted container.
TEST_F(Producers, PythonCryptography) {
    openEach({
        {"BestAvailableEncryption", "python3", python("default", "", "", kPassword), kPassword},
        {"kdf_rounds(1000000), 3DES, SHA-512 MAC", "python3",
         python("1000000", "PBESv1SHA1And3KeyTripleDESCBC", "SHA512", kPassword), kPassword},
        {"kdf_rounds(50000), AES-256, SHA-1 MAC", "python3",
         python("50000", "PBESv2SHA256AndAES256CBC", "SHA1", kPassword), kPassword},
    });
}

}  // namespace
