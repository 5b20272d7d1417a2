// MAKE_AUTHORITY and ISSUE_SERVER_CERTIFICATE through the host and the built
// plug-in: the authority's certificate, the server certificates it issues as
// libcrypto and the openssl tool's verifier take them, and the issuers the
// command refuses.
#include <climits>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <openssl/x509v3.h>

#include "fixtures/Authorities.h"
#include "fixtures/Commands.h"
#include "fixtures/HostTest.h"
#include "fixtures/ServerCertificate.h"
#include "fixtures/Tool.h"

namespace {

using fixtures::AltName;
using fixtures::callIssueServerCertificate;
using fixtures::callMakeAuthority;
using Outputs = fixtures::CertificateOutputs;
using Texts = std::vector<std::string>;

const Texts kAuthorityNames = {"", "CN", "O"};
const Texts kAuthorityValues = {"", "Pellwick Test Authority", "Pellwick Ltd"};
const Texts kNames = {"", "CN"};
const Texts kValues = {"", "localhost"};
const Texts kAltNames = {"", "DNS:localhost", "IP:127.0.0.1", "IP:::1", "DNS:*.pellwick.test"};
const std::vector<AltName> kExpected = {{GEN_DNS, "localhost"},
                                        {GEN_IPADD, std::string("\x7f\0\0\x01", 4)},
                                        {GEN_IPADD, std::string(15, '\0') + "\x01"},
                                        {GEN_DNS, "*.pellwick.test"}};

std::string bytesOf(const ASN1_OCTET_STRING* s) {
    return s ? std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                           static_cast<size_t>(ASN1_STRING_length(s)))
             : std::string();
}

class Authority : public pwtest::PluginTest {
protected:
    // One authority for the suite: key generation is the slow part.
    static const fixtures::AuthorityOutputs& authority() {
        static const fixtures::AuthorityOutputs made =
            callMakeAuthority(pwtest::plugin(), 3, 2048, 30, kAuthorityNames, kAuthorityValues);
        return made;
    }
    Outputs issue(const std::string& certificate, const std::string& key, int32_t digest = 3, int32_t bits = 1024,
                  int32_t days = 30, const Texts& altNames = kAltNames, const Texts& names = kNames,
                  const Texts& values = kValues) {
        return callIssueServerCertificate(plugin(), certificate, key, digest, bits, days, names, values, altNames);
    }
};

TEST_F(Authority, IsASelfSignedAuthorityThatIssuesEndEntitiesOnly) {
    const long long before = std::time(nullptr);
    const fixtures::AuthorityOutputs out = callMakeAuthority(plugin(), 3, 1024, 10, kAuthorityNames, kAuthorityValues);
    const long long after = std::time(nullptr);
    EXPECT_EQ(fixtures::pemLabel(out.privateKey), "RSA PRIVATE KEY");
    CertificateOwner certificate = fixtures::readCertificate(out.certificate);
    PkeyOwner key = fixtures::readPrivateKey(out.privateKey);
    ASSERT_TRUE(certificate && key);
    X509* made = certificate.get();

    EXPECT_EQ(X509_verify(made, key.get()), 1) << "signed by its own key";
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(made), key.get()), 1);
    EXPECT_EQ(X509_get_version(made), 2);
    EXPECT_EQ(fixtures::nameEntries(X509_get_subject_name(made)),
              (std::vector<fixtures::NameEntry>{{NID_commonName, "Pellwick Test Authority", V_ASN1_UTF8STRING, 0},
                                                {NID_organizationName, "Pellwick Ltd", V_ASN1_UTF8STRING, 1}}));
    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(made), X509_get_subject_name(made)), 0);

    int critical = -1;
    BasicConstraintsOwner constraints(
        static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(made, NID_basic_constraints, &critical, nullptr)));
    ASSERT_TRUE(constraints);
    EXPECT_EQ(critical, 1);
    EXPECT_NE(constraints->ca, 0);
    ASSERT_NE(constraints->pathlen, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(constraints->pathlen), 0);
    BitStringOwner usage(static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(made, NID_key_usage, &critical, nullptr)));
    EXPECT_TRUE(usage);
    EXPECT_EQ(critical, 1);
    EXPECT_EQ(X509_get_key_usage(made), static_cast<uint32_t>(KU_KEY_CERT_SIGN | KU_CRL_SIGN));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_TRUE(X509_pubkey_digest(made, EVP_sha1(), digest, &length));
    EXPECT_EQ(bytesOf(X509_get0_subject_key_id(made)), std::string(reinterpret_cast<char*>(digest), length));
    EXPECT_EQ(X509_get_ext_count(made), 3) << "basicConstraints, keyUsage, subjectKeyIdentifier";
    EXPECT_EQ(X509_check_ca(made), 1);

    BignumOwner serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(made), nullptr));
    ASSERT_TRUE(serial);
    EXPECT_FALSE(BN_is_negative(serial.get()));
    EXPECT_LE(fixtures::serialOctets(made), 20);
    EXPECT_GT(BN_num_bits(serial.get()), 64) << "random, as the server certificates' (all but surely)";

    // It starts an hour early too: a client whose clock is behind checks the
    // authority's period as well as the server certificate's.
    const long long start = fixtures::epochSeconds(X509_get0_notBefore(made));
    const long long end = fixtures::epochSeconds(X509_get0_notAfter(made));
    EXPECT_GE(start, before - 3600);
    EXPECT_LE(start, after - 3600);
    EXPECT_GE(end, before + 10 * 86400LL);
    EXPECT_LE(end, after + 10 * 86400LL);
}

TEST_F(Authority, FailedStepsEmptyTheirOutputs) {
    struct Row {
        const char* what;
        int32_t digest, bits, days;
        Texts names, values;
        bool key, certificate;
    };
    const std::string huge(1024 * 1024 + 1, 'a');
    const Row rows[] = {
        {"all well", 3, 512, 30, kAuthorityNames, kAuthorityValues, true, true},
        {"key size 0", 3, 0, 30, kAuthorityNames, kAuthorityValues, false, false},
        {"key size above the library's maximum", 3, 16385, 30, kAuthorityNames, kAuthorityValues, false, false},
        {"SHA-512 does not fit a 512-bit key", 5, 512, 30, kAuthorityNames, kAuthorityValues, true, false},
        {"days out of range", 3, 512, 24856, kAuthorityNames, kAuthorityValues, true, false},
        {"days out of range the other way", 3, 512, INT_MIN, kAuthorityNames, kAuthorityValues, true, false},
        {"an empty subject names no issuer", 3, 512, 30, {}, {}, true, false},
        {"arrays of different sizes: an empty subject", 3, 512, 30, {"", "CN"}, {"", "a", "b"}, true, false},
        {"every entry refused: an empty subject", 3, 512, 30, {"", "C"}, {"", "USA"}, true, false},
        {"a subject past the library's name limit", 3, 512, 30, {"", "CN", "1.2.3.4"}, {"", "x", huge}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fixtures::AuthorityOutputs out =
            callMakeAuthority(plugin(), row.digest, row.bits, row.days, row.names, row.values);
        EXPECT_EQ(fixtures::pemLabel(out.privateKey), row.key ? "RSA PRIVATE KEY" : "");
        EXPECT_EQ(fixtures::pemLabel(out.certificate), row.certificate ? "CERTIFICATE" : "");
    }
}

TEST_F(Authority, IssuesCommandThreesCertificateSignedWithItsKey) {
    const fixtures::AuthorityOutputs& ca = authority();
    CertificateOwner authorityCertificate = fixtures::readCertificate(ca.certificate);
    ASSERT_TRUE(authorityCertificate);
    std::set<std::string> serials;
    for (int i = 0; i < 2; ++i) {
        const Outputs out = issue(ca.certificate, ca.privateKey);
        EXPECT_EQ(fixtures::serverOutputProblems(out.request, out.certificate, out.publicKey, out.privateKey, kExpected,
                                                 authorityCertificate.get()),
                  "");
        CertificateOwner certificate = fixtures::readCertificate(out.certificate);
        ASSERT_TRUE(certificate);
        EXPECT_EQ(fixtures::secondsBetween(X509_get0_notBefore(certificate.get()), X509_get0_notAfter(certificate.get())),
                  30 * 86400LL + 3600);
        serials.insert(fixtures::serialHex(certificate.get()));
    }
    EXPECT_EQ(serials.size(), 2u);
}

// The openssl tool's verifier, with the authority as its only anchor, takes
// the issued certificate for a TLS server of each of its names and of no
// other.
TEST_F(Authority, TheVerifierAcceptsTheIssuedCertificateForItsNamesOnly) {
    if (!fixtures::kToolsAvailable) GTEST_SKIP() << "no tools on this platform";
    fixtures::TempDir dir;
    fixtures::writeFile(dir.file("authority.pem"), authority().certificate);
    fixtures::writeFile(dir.file("certificate.pem"), issue(authority().certificate, authority().privateKey).certificate);
    struct Row {
        std::vector<std::string> check;
        bool accepted;
    };
    const Row rows[] = {
        {{"-verify_hostname", "localhost"}, true},
        {{"-verify_hostname", "LocalHost"}, true},
        {{"-verify_hostname", "www.pellwick.test"}, true},
        {{"-verify_ip", "127.0.0.1"}, true},
        {{"-verify_ip", "::1"}, true},
        {{"-verify_hostname", "pellwick.test"}, false},
        {{"-verify_hostname", "a.b.pellwick.test"}, false},
        {{"-verify_hostname", "example.org"}, false},
        {{"-verify_ip", "127.0.0.2"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.check[0] + " " + row.check[1]);
        std::vector<std::string> args = {"verify", "-CAfile", "authority.pem", "-purpose", "sslserver", "-x509_strict"};
        args.insert(args.end(), row.check.begin(), row.check.end());
        args.push_back("certificate.pem");
        const auto verified = fixtures::runTool("openssl", args, dir.path());
        EXPECT_EQ(verified.status == 0, row.accepted) << verified.output;
        if (row.accepted) {
            EXPECT_EQ(verified.output, "certificate.pem: OK\n");
        }
    }
    // Without the authority there is no anchor: the certificate is no self-signed one.
    const auto alone = fixtures::runTool("openssl", {"verify", "-CAfile", "certificate.pem", "certificate.pem"}, dir.path());
    EXPECT_NE(alone.status, 0) << alone.output;
}

// What the openssl tool makes of the authority's own files.
struct ToolMade {
    std::string otherAuthority, otherAuthorityKey;  // CA:TRUE, no keyUsage, a PKCS#8 key
    std::string signingOnly, signingOnlyKey;        // CA:TRUE, keyUsage without keyCertSign
    std::string encryptedKey;                       // the suite's authority key under a pass phrase
    std::string pkcs8Key;                           // the suite's authority key as PKCS#8
};

ToolMade toolMade(const fixtures::AuthorityOutputs& ca) {
    ToolMade made;
    fixtures::TempDir dir;
    fixtures::writeFile(dir.file("key.pem"), ca.privateKey);
    const auto run = [&dir](const std::vector<std::string>& args) {
        const auto result = fixtures::runTool("openssl", args, dir.path());
        EXPECT_EQ(result.status, 0) << result.output;
    };
    run({"req", "-x509", "-newkey", "rsa:1024", "-nodes", "-subj", "/CN=Other Authority", "-days", "2", "-keyout",
         "other-key.pem", "-out", "other.pem"});
    run({"req", "-x509", "-newkey", "rsa:1024", "-nodes", "-subj", "/CN=Signing Only", "-days", "2", "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,digitalSignature", "-keyout",
         "signing-key.pem", "-out", "signing.pem"});
    run({"pkey", "-in", "key.pem", "-aes128", "-passout", "pass:secret", "-out", "encrypted.pem"});
    run({"pkey", "-in", "key.pem", "-out", "pkcs8.pem"});
    made.otherAuthority = fixtures::readFile(dir.file("other.pem"));
    made.otherAuthorityKey = fixtures::readFile(dir.file("other-key.pem"));
    made.signingOnly = fixtures::readFile(dir.file("signing.pem"));
    made.signingOnlyKey = fixtures::readFile(dir.file("signing-key.pem"));
    made.encryptedKey = fixtures::readFile(dir.file("encrypted.pem"));
    made.pkcs8Key = fixtures::readFile(dir.file("pkcs8.pem"));
    return made;
}

// An issuer that cannot issue gives four empty outputs; an authority made
// elsewhere, or a key in another PEM form, issues as well.
TEST_F(Authority, IssuesOnlyFromAnAuthorityWithItsOwnKey) {
    const fixtures::AuthorityOutputs& ca = authority();
    const fixtures::AuthorityOutputs other = callMakeAuthority(plugin(), 3, 512, 30, kAuthorityNames, kAuthorityValues);
    const Outputs server = fixtures::callMakeServerCertificate(plugin(), 3, 512, 30, kNames, kValues, {"", "DNS:a.test"});
    const Outputs plain = fixtures::callMakeCertificate(plugin(), 3, 512, 30, kNames, kValues);
    const std::string damaged = [&] {
        std::string text = ca.certificate;
        text[text.size() / 2] = text[text.size() / 2] == 'A' ? 'B' : 'A';
        return text;
    }();
    struct Row {
        const char* what;
        std::string certificate, key;
        bool issued;
    };
    std::vector<Row> rows = {
        {"the authority and its key", ca.certificate, ca.privateKey, true},
        {"the authority with another authority's key", ca.certificate, other.privateKey, false},
        {"another authority with the authority's key", other.certificate, ca.privateKey, false},
        {"a server certificate (CA:FALSE) and its key", server.certificate, server.privateKey, false},
        {"command 2's certificate (no basicConstraints) and its key", plain.certificate, plain.privateKey, false},
        {"certificate and key swapped", ca.privateKey, ca.certificate, false},
        {"garbage for the certificate", "not a certificate", ca.privateKey, false},
        {"garbage for the key", ca.certificate, "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n",
         false},
        {"a damaged certificate", damaged, ca.privateKey, false},
        {"the certificate cut short", ca.certificate.substr(0, ca.certificate.size() / 2), ca.privateKey, false},
        {"both texts empty", "", "", false},
        {"no certificate", "", ca.privateKey, false},
        {"no key", ca.certificate, "", false},
    };
    if (fixtures::kToolsAvailable) {
        const ToolMade made = toolMade(ca);
        rows.push_back({"an authority of the openssl tool (no keyUsage, a PKCS#8 key)", made.otherAuthority,
                        made.otherAuthorityKey, true});
        rows.push_back({"the authority's key as PKCS#8", ca.certificate, made.pkcs8Key, true});
        rows.push_back({"CA:TRUE but a keyUsage without keyCertSign", made.signingOnly, made.signingOnlyKey, false});
        rows.push_back({"the authority's key encrypted (never asked for)", ca.certificate, made.encryptedKey, false});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Outputs out = issue(row.certificate, row.key, 3, 512);
        if (!row.issued) {
            EXPECT_EQ(out.request + out.certificate + out.publicKey + out.privateKey, "");
            continue;
        }
        CertificateOwner issuer = fixtures::readCertificate(row.certificate);
        ASSERT_TRUE(issuer);
        EXPECT_EQ(fixtures::serverOutputProblems(out.request, out.certificate, out.publicKey, out.privateKey, kExpected,
                                                 issuer.get()),
                  "");
    }
}

// The verifier's answer for the certificate with the authority as its only anchor.
int verifiedBy(const std::string& authorityPem, const std::string& certificatePem) {
    CertificateOwner authority = fixtures::readCertificate(authorityPem);
    CertificateOwner certificate = fixtures::readCertificate(certificatePem);
    std::unique_ptr<X509_STORE, OpenSSLDeleter<X509_STORE_free>> store(X509_STORE_new());
    std::unique_ptr<X509_STORE_CTX, OpenSSLDeleter<X509_STORE_CTX_free>> context(X509_STORE_CTX_new());
    if (!authority || !certificate || !store || !context || !X509_STORE_add_cert(store.get(), authority.get()) ||
        !X509_STORE_CTX_init(context.get(), store.get(), certificate.get(), nullptr))
        return -1;
    return X509_verify_cert(context.get()) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(context.get());
}

// An issuer that clients would not take makes nothing, as for any issuer
// that is no authority: one whose subject is empty (it could not name
// itself as the issuer), one whose period has ended or not yet begun. Made
// here with libcrypto as other tools make them.
TEST_F(Authority, RefusesAnAuthorityWithoutASubjectOrOutsideItsPeriod) {
    struct Row {
        const char* what;
        void (*change)(fixtures::AuthorityShape&);
        bool issued;
    };
    const Row rows[] = {
        {"an authority made elsewhere", [](fixtures::AuthorityShape&) {}, true},
        {"an empty subject", [](fixtures::AuthorityShape& a) { a.commonName = ""; }, false},
        {"ended a minute ago", [](fixtures::AuthorityShape& a) { a.endsIn = -60; }, false},
        {"begins in an hour", [](fixtures::AuthorityShape& a) { a.startsIn = 3600; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fixtures::AuthorityShape shape;
        row.change(shape);
        const fixtures::AuthorityFiles ca = fixtures::makeAuthorityElsewhere(shape);
        const Outputs out = issue(ca.certificate, ca.privateKey, 3, 512, 30, {"", "DNS:localhost"});
        if (!row.issued) {
            EXPECT_EQ(out.request + out.certificate + out.publicKey + out.privateKey, "");
            continue;
        }
        EXPECT_EQ(verifiedBy(ca.certificate, out.certificate), X509_V_OK);
    }
}

// An authority's name constraints, checked as the verifier checks them: a
// certificate whose names they do not admit is not signed (the keys and the
// request are made by then). The common name counts where no DNS name
// stands for it.
TEST_F(Authority, IssuesOnlyForNamesItsConstraintsAdmit) {
    struct Row {
        const char* what;
        std::string constraints;
        Texts altNames, values;
        bool issued;
    };
    const Texts local = {"", "localhost"};
    const Row rows[] = {
        {"a permitted subtree, a name in it", "permitted;DNS:.pellwick.test", {"", "DNS:a.pellwick.test"},
         {"", "a.pellwick.test"}, true},
        {"a permitted subtree, a name outside it", "permitted;DNS:.pellwick.test",
         {"", "DNS:a.pellwick.test", "DNS:localhost"}, {"", "a.pellwick.test"}, false},
        {"an excluded name", "excluded;DNS:evil.test", {"", "DNS:evil.test"}, local, false},
        {"a name beside the excluded one", "excluded;DNS:evil.test", {"", "DNS:good.test"}, local, true},
        {"an address outside the permitted range", "permitted;IP:10.0.0.0/255.0.0.0", {"", "IP:127.0.0.1"}, local,
         false},
        {"an address in it", "permitted;IP:127.0.0.0/255.0.0.0", {"", "IP:127.0.0.1"}, local, true},
        {"no DNS name: the common name outside the permitted subtree", "permitted;DNS:.pellwick.test",
         {"", "IP:127.0.0.1"}, {"", "www.example.org"}, false},
        {"no DNS name: a common name without a dot is no host name to the verifier", "permitted;DNS:.pellwick.test",
         {"", "IP:127.0.0.1"}, local, true},
        {"no DNS name: the common name inside it", "permitted;DNS:.pellwick.test", {"", "IP:127.0.0.1"},
         {"", "a.pellwick.test"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fixtures::AuthorityShape shape;
        shape.nameConstraints = row.constraints;
        const fixtures::AuthorityFiles ca = fixtures::makeAuthorityElsewhere(shape);
        const Outputs out = issue(ca.certificate, ca.privateKey, 3, 512, 30, row.altNames, kNames, row.values);
        EXPECT_EQ(fixtures::pemLabel(out.privateKey), "RSA PRIVATE KEY");
        EXPECT_EQ(fixtures::pemLabel(out.request), "CERTIFICATE REQUEST");
        if (!row.issued) {
            EXPECT_EQ(out.certificate, "");
            continue;
        }
        EXPECT_EQ(verifiedBy(ca.certificate, out.certificate), X509_V_OK);
    }
}

// With an authority that can issue, command 3's own failure rows, and the
// authority's key too small for the digest.
TEST_F(Authority, FailedStepsOfTheServerCertificateEmptyTheirOutputs) {
    const fixtures::AuthorityOutputs& ca = authority();
    const fixtures::AuthorityOutputs small = callMakeAuthority(plugin(), 3, 512, 30, kAuthorityNames, kAuthorityValues);
    struct Row {
        const char* what;
        const fixtures::AuthorityOutputs& issuer;
        int32_t digest, bits, days;
        Texts altNames, names, values;
        bool keys, request, certificate;
    };
    const Texts one = {"", "DNS:localhost"};
    const std::string huge(1024 * 1024 + 1, 'a');
    const Row rows[] = {
        {"all well", ca, 3, 512, 30, one, kNames, kValues, true, true, true},
        {"key size 0", ca, 3, 0, 30, one, kNames, kValues, false, false, false},
        {"SHA-512 does not fit the new 512-bit key", ca, 5, 512, 30, one, kNames, kValues, true, false, false},
        {"SHA-512 does not fit the authority's 512-bit key", small, 5, 1024, 30, one, kNames, kValues, true, true,
         false},
        {"days out of range", ca, 3, 512, 24856, one, kNames, kValues, true, true, false},
        {"no alternative names", ca, 3, 512, 30, {}, kNames, kValues, true, false, false},
        {"a name in none of the forms", ca, 3, 512, 30, {"", "localhost"}, kNames, kValues, true, false, false},
        {"a wildcard over a top-level label", ca, 3, 512, 30, {"", "DNS:*.com"}, kNames, kValues, true, false, false},
        {"a subject past the library's name limit", ca, 3, 512, 30, one, {"", "CN", "1.2.3.4"}, {"", "x", huge}, true,
         true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Outputs out = issue(row.issuer.certificate, row.issuer.privateKey, row.digest, row.bits, row.days,
                                  row.altNames, row.names, row.values);
        EXPECT_EQ(fixtures::pemLabel(out.publicKey), row.keys ? "RSA PUBLIC KEY" : "");
        EXPECT_EQ(fixtures::pemLabel(out.privateKey), row.keys ? "RSA PRIVATE KEY" : "");
        EXPECT_EQ(fixtures::pemLabel(out.request), row.request ? "CERTIFICATE REQUEST" : "");
        EXPECT_EQ(fixtures::pemLabel(out.certificate), row.certificate ? "CERTIFICATE" : "");
    }
}

}  // namespace
