// PEM_TO_P12's containers, over its options, opened by every reader the
// scripts install: openssl, GnuTLS certtool, Java's KeyStore (keytool's),
// NSS pk12util (imported into a database and exported again) and Python
// cryptography, and the plug-in's own P12_TO_PEM and P12_TO_PEM_CHAIN. Each
// gives back, byte for byte, the certificate, the chain in order and the key
// that went in (the key compared as its algorithm's own encoding, the
// privateKey of its PKCS#8 form, which is all certtool prints; in full
// where the reader gives PKCS#8).
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "OpenSSLOwners.h"
#include "fixtures/Commands.h"
#include "fixtures/HostTest.h"
#include "fixtures/Pem.h"
#include "fixtures/Tool.h"

namespace {

using fixtures::runTool;
using Args = std::vector<std::string>;

// What a reader gave back: the certificates in its order, the key's PEM.
struct Read {
    std::vector<std::string> certificates;
    std::string key;
    std::string log;  // its output, for a failure's message
};

std::vector<std::string> blocks(const std::string& text, const std::string& label) {
    return fixtures::pemBlocksLabelled(text, label);
}

// The key's own encoding: a PKCS#8 block's privateKey, or the DER of a
// traditional one (RSA PRIVATE KEY, EC PRIVATE KEY).
std::string keyMaterial(const std::string& pem) {
    BioOwner bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* der = nullptr;
    long length = 0;
    std::string out;
    if (bio && PEM_read_bio(bio.get(), &name, &header, &der, &length) == 1) {
        if (std::string(name) == "PRIVATE KEY") {
            const unsigned char* p = der;
            std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpenSSLDeleter<PKCS8_PRIV_KEY_INFO_free>> info(
                d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, length));
            const unsigned char* inner = nullptr;
            int innerLength = 0;
            if (info && PKCS8_pkey_get0(nullptr, &inner, &innerLength, nullptr, info.get()))
                out.assign(reinterpret_cast<const char*>(inner), static_cast<size_t>(innerLength));
        } else {
            out.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
        }
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(der);
    return out;
}

const char* const kJavaReader = R"(import java.io.FileInputStream;
import java.security.Key;
import java.security.KeyStore;
import java.security.cert.Certificate;
import java.util.Base64;
import java.util.Collections;

public class Reader {
    static void pem(String label, byte[] der) {
        System.out.println("-----BEGIN " + label + "-----");
        System.out.println(Base64.getMimeEncoder(64, new byte[] {'\n'}).encodeToString(der));
        System.out.println("-----END " + label + "-----");
    }
    public static void main(String[] args) throws Exception {
        KeyStore store = KeyStore.getInstance("PKCS12");
        char[] password = args[1].toCharArray();
        try (FileInputStream in = new FileInputStream(args[0])) {
            store.load(in, password);
        }
        for (String alias : Collections.list(store.aliases())) {
            System.out.println("alias " + alias);
            if (!store.isKeyEntry(alias)) continue;
            Key key = store.getKey(alias, password);
            for (Certificate c : store.getCertificateChain(alias)) pem("CERTIFICATE", c.getEncoded());
            pem("PRIVATE KEY", key.getEncoded());
        }
    }
}
)";

const char* const kPythonReader = R"(import sys
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.serialization import pkcs12
key, cert, others = pkcs12.load_key_and_certificates(open(sys.argv[1], "rb").read(), sys.argv[2].encode())
for c in [cert] + others:
    sys.stdout.write(c.public_bytes(serialization.Encoding.PEM).decode())
sys.stdout.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                   serialization.NoEncryption()).decode())
)";

class Readers : public pwtest::PluginTest {
protected:
    static void SetUpTestSuite() {
        if (!fixtures::kToolsAvailable) return;
        dir_ = new fixtures::TempDir;
        fixtures::writeFile(dir_->file("Reader.java"), kJavaReader);
        fixtures::writeFile(dir_->file("reader.py"), kPythonReader);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!fixtures::kToolsAvailable) GTEST_SKIP() << "no readers' tools on this platform";
        PluginTest::SetUp();
    }

    static fixtures::ToolResult run(const std::string& tool, const Args& args) {
        return runTool(tool, args, dir_->path());
    }

    static Read openssl(const std::string& password) {
        const auto r = run("openssl", {"pkcs12", "-in", "c.p12", "-nodes", "-passin", "pass:" + password});
        const auto keys = blocks(r.output, "PRIVATE KEY");
        return {blocks(r.output, "CERTIFICATE"), keys.empty() ? "" : keys[0], r.output};
    }
    static Read certtool(const std::string& password) {
        // certtool takes "--password ''" for no password: the empty one is an option of its own.
        const Args given = password.empty() ? Args{"--empty-password"} : Args{"--password", password};
        Args info = {"--p12-info", "--inder", "--infile", "c.p12"};
        info.insert(info.end(), given.begin(), given.end());
        const auto r = run("certtool", info);
        const auto shrouded = blocks(r.output, "ENCRYPTED PRIVATE KEY");
        Read read{blocks(r.output, "CERTIFICATE"), "", r.output};
        if (shrouded.empty()) return read;
        fixtures::writeFile(dir_->file("shrouded.pem"), shrouded[0]);
        Args keyInfo = {"--key-info", "--infile", "shrouded.pem", "--no-text"};
        keyInfo.insert(keyInfo.end(), given.begin(), given.end());
        const auto key = run("certtool", keyInfo);
        read.log += key.output;
        for (const char* label : {"RSA PRIVATE KEY", "EC PRIVATE KEY", "PRIVATE KEY"})
            if (const auto found = blocks(key.output, label); !found.empty()) read.key = found[0];
        return read;
    }
    static Read java(const std::string& password) {
        const auto r = run("java", {"Reader.java", "c.p12", password});
        const auto keys = blocks(r.output, "PRIVATE KEY");
        return {blocks(r.output, "CERTIFICATE"), keys.empty() ? "" : keys[0], r.output};
    }
    // Imported into a fresh database, then exported again under a password
    // of NSS's choosing: what NSS read is what it writes.
    static Read nss(const std::string& password) {
        std::filesystem::remove_all(dir_->file("nss"));
        std::filesystem::create_directory(dir_->file("nss"));
        const std::string db = "sql:" + dir_->file("nss");
        std::string log = run("certutil", {"-N", "-d", db, "--empty-password"}).output;
        log += run("pk12util", {"-i", "c.p12", "-d", db, "-W", password, "-K", ""}).output;
        // "< 0> ec   <key id>   nickname": the key's certificate's nickname.
        const auto keys = run("certutil", {"-K", "-d", db});
        log += keys.output;
        const size_t line = keys.output.find("< 0>");
        if (line == std::string::npos) return {{}, "", log};
        std::istringstream entry(keys.output.substr(line, keys.output.find('\n', line) - line));
        std::string open, slot, type, id, nickname;
        entry >> open >> slot >> type >> id;
        std::getline(entry >> std::ws, nickname);
        log += run("pk12util", {"-o", "nss.p12", "-n", nickname, "-d", db, "-W", "nss", "-K", ""}).output;
        const auto r = run("openssl", {"pkcs12", "-in", "nss.p12", "-nodes", "-passin", "pass:nss"});
        const auto keyBlocks = blocks(r.output, "PRIVATE KEY");
        return {blocks(r.output, "CERTIFICATE"), keyBlocks.empty() ? "" : keyBlocks[0], log + r.output};
    }
    static Read python(const std::string& password) {
        const auto r = run("python3", {"reader.py", "c.p12", password});
        const auto keys = blocks(r.output, "PRIVATE KEY");
        return {blocks(r.output, "CERTIFICATE"), keys.empty() ? "" : keys[0], r.output};
    }

    static fixtures::TempDir* dir_;
};

fixtures::TempDir* Readers::dir_ = nullptr;

struct Option {
    const char* what;
    bool ec = false;
    int32_t form = 0;
    int32_t iterations = 0;
    std::string password = "s3cret";
    std::string name = "pellwick reader";
    bool chain = true;
};

TEST_F(Readers, EveryReaderOpensEveryContainerAsWritten) {
    // A leaf of each kind, issued by an authority of its kind.
    struct Made {
        fixtures::AuthorityOutputs authority;
        fixtures::CertificateOutputs leaf;
    };
    const auto make = [this](const char* kind) {
        fixtures::KeyedSubject named;
        named.keyKind = kind;
        named.values = {"", std::string("Pellwick Readers Authority ") + kind};
        Made made{fixtures::callMakeTlsAuthority(plugin(), named), {}};
        named.values = {"", "localhost"};
        made.leaf = fixtures::callTlsCertificate(plugin(), named, {"", "DNS:localhost"}, "server", &made.authority);
        return made;
    };
    const Made rsa = make("rsa");
    const Made ec = make("p256");
    const Option options[] = {
        {"current, RSA"},
        {"legacy, RSA", false, 1},
        {"current, EC", true},
        {"legacy, EC", true, 1},
        {"current, one iteration", false, 0, 1},
        {"legacy, 100000 iterations", true, 1, 100000},
        {"current, the empty password", false, 0, 0, ""},
        {"legacy, the empty password", true, 1, 0, ""},
        {"current, a password outside ASCII, no name", true, 0, 0, "p\xc3\xa4sswort \xe2\x82\xac", ""},
        {"legacy, a password outside ASCII", false, 1, 0, "p\xc3\xa4sswort \xe2\x82\xac"},
        {"current, no chain", false, 0, 0, "s3cret", "pellwick reader", false},
    };
    for (const Option& o : options) {
        SCOPED_TRACE(o.what);
        const Made& made = o.ec ? ec : rsa;
        fixtures::ContainerInputs in;
        in.certificate = made.leaf.certificate;
        in.privateKey = made.leaf.privateKey;
        if (o.chain) in.chain = made.authority.certificate;
        in.password = o.password;
        in.friendlyName = o.name;
        in.iterations = o.iterations;
        in.form = o.form;
        const std::string container = fixtures::callPemToP12(plugin(), in);
        ASSERT_FALSE(container.empty());
        fixtures::writeFile(dir_->file("c.p12"), container);
        std::vector<std::string> certificates = {in.certificate};
        if (o.chain) certificates.push_back(in.chain);
        const std::string material = keyMaterial(in.privateKey);
        ASSERT_FALSE(material.empty());

        const fixtures::WholeContainerOutputs ours = fixtures::callP12ToPemChain(plugin(), container, o.password);
        const struct {
            const char* reader;
            Read read;
        } reads[] = {
            {"openssl", openssl(o.password)},
            {"certtool", certtool(o.password)},
            {"Java KeyStore", java(o.password)},
            {"pk12util", nss(o.password)},
            {"Python cryptography", python(o.password)},
            {"P12_TO_PEM_CHAIN", {{ours.certificate, ours.chain}, ours.privateKey, ""}},
        };
        // Java's KeyStore opens no container under a password outside ASCII,
        // openssl's own export as little as this one (PBES2: "Password is
        // not ASCII"; the PKCS#12 PBE: a MAC that does not match).
        const bool ascii = std::all_of(o.password.begin(), o.password.end(), [](char c) { return c > 0; });
        if (!ascii) {
            fixtures::writeFile(dir_->file("key.pem"), in.privateKey);
            fixtures::writeFile(dir_->file("certificate.pem"), in.certificate);
            Args exported = {"pkcs12", "-export", "-in", "certificate.pem", "-inkey", "key.pem", "-out", "c.p12",
                             "-passout", "pass:" + o.password};
            if (o.form) exported.push_back("-legacy");
            ASSERT_EQ(run("openssl", exported).status, 0);
            EXPECT_NE(run("java", {"Reader.java", "c.p12", o.password}).status, 0);
            fixtures::writeFile(dir_->file("c.p12"), container);
        }
        for (const auto& [reader, read] : reads) {
            SCOPED_TRACE(reader);
            if (!ascii && std::string(reader) == "Java KeyStore") {
                EXPECT_EQ(read.certificates, std::vector<std::string>{});
                continue;
            }
            std::vector<std::string> got = read.certificates;
            std::vector<std::string> expected = certificates;
            if (std::string(reader) == "P12_TO_PEM_CHAIN" && !o.chain) got.pop_back();
            // NSS writes what it imported in an order of its own.
            if (std::string(reader) == "pk12util") {
                std::sort(got.begin(), got.end());
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(got, expected) << read.log;
            EXPECT_EQ(keyMaterial(read.key), material) << read.log;
            // A reader that gives PKCS#8 gives the key's own.
            if (in.privateKey.find("BEGIN PRIVATE KEY") != std::string::npos &&
                read.key.find("BEGIN PRIVATE KEY") != std::string::npos) {
                EXPECT_EQ(read.key, in.privateKey) << read.log;
            }
        }
        if (!o.ec) {
            EXPECT_EQ(fixtures::callP12ToPem(plugin(), container, o.password).privateKey, in.privateKey);
        }
    }
}

}  // namespace
