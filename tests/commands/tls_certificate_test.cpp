// The keyed commands, MAKE_TLS_CERTIFICATE, MAKE_TLS_AUTHORITY and
// ISSUE_TLS_CERTIFICATE: a key of the kind named (RSA, P-256, P-384), a
// certificate for a TLS server or a client, self-signed or issued by an
// authority of either kind, read back with libcrypto.
#include <openssl/ec.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "fixtures/Commands.h"
#include "fixtures/HostTest.h"
#include "fixtures/Platform.h"
#include "fixtures/ServerCertificate.h"

namespace {

using fixtures::AltName;
using fixtures::KeyedSubject;

const std::vector<std::string> kAltNames = {"", "DNS:localhost", "IP:127.0.0.1"};
const std::vector<AltName> kExpected = {{GEN_DNS, "localhost"}, {GEN_IPADD, std::string("\x7f\0\0\x01", 4)}};

struct Kind {
    const char* text;
    int keyType;
    int curve;  // NID_undef for RSA
    int bits;
};
const Kind kKinds[] = {{"rsa:1024", EVP_PKEY_RSA, NID_undef, 1024},
                       {"p256", EVP_PKEY_EC, NID_X9_62_prime256v1, 256},
                       {"P-384", EVP_PKEY_EC, NID_secp384r1, 384},
                       {"ec", EVP_PKEY_EC, NID_X9_62_prime256v1, 256}};

KeyedSubject subject(const char* kind) {
    KeyedSubject in;
    in.keyKind = kind;
    return in;
}

// The key's kind, curve and size, read from the private key's text.
void expectKind(const std::string& privateKeyPem, const Kind& kind) {
    PkeyOwner key = fixtures::readPrivateKey(privateKeyPem);
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), kind.keyType);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), kind.bits);
    if (kind.curve != NID_undef) {
        const EC_GROUP* group = EC_KEY_get0_group(EVP_PKEY_get0_EC_KEY(key.get()));
        EXPECT_EQ(EC_GROUP_get_curve_name(group), kind.curve);
        // Named in the encodings, as strict verifiers require.
        EXPECT_NE(EC_GROUP_get_asn1_flag(group) & OPENSSL_EC_NAMED_CURVE, 0);
    }
}

class TlsCertificates : public pwtest::PluginTest {};

TEST_F(TlsCertificates, SelfSignedOfEachKindAndUse) {
    for (const Kind& kind : kKinds) {
        for (const char* use : {"server", "", "client", "Client"}) {
            SCOPED_TRACE(std::string(kind.text) + ", use \"" + use + "\"");
            const fixtures::CertificateOutputs out =
                fixtures::callTlsCertificate(plugin(), subject(kind.text), kAltNames, use);
            const bool client = std::string(use) == "client" || std::string(use) == "Client";
            EXPECT_EQ(fixtures::serverOutputProblems(out.request, out.certificate, out.publicKey, out.privateKey,
                                                     kExpected, nullptr, {kind.keyType, client}),
                      "");
            expectKind(out.privateKey, kind);
        }
    }
}

// An authority of each kind issues a certificate of each kind; the
// authority's certificate is that of MAKE_AUTHORITY, its key of the kind.
TEST_F(TlsCertificates, EachKindOfAuthorityIssuesEachKind) {
    for (const Kind& issuerKind : kKinds) {
        KeyedSubject named = subject(issuerKind.text);
        named.values = {"", "Pellwick Keyed Authority"};
        const fixtures::AuthorityOutputs authority = fixtures::callMakeTlsAuthority(plugin(), named);
        SCOPED_TRACE(std::string("authority ") + issuerKind.text);
        expectKind(authority.privateKey, issuerKind);
        CertificateOwner issuer = fixtures::readCertificate(authority.certificate);
        ASSERT_TRUE(issuer);
        EXPECT_EQ(X509_check_ca(issuer.get()), 1);
        EXPECT_EQ(X509_get_key_usage(issuer.get()), KU_KEY_CERT_SIGN | KU_CRL_SIGN);
        for (const Kind& kind : kKinds) {
            for (bool client : {false, true}) {
                SCOPED_TRACE(std::string(kind.text) + (client ? " client" : " server"));
                const fixtures::CertificateOutputs out = fixtures::callTlsCertificate(
                    plugin(), subject(kind.text), kAltNames, client ? "client" : "server", &authority);
                EXPECT_EQ(fixtures::serverOutputProblems(out.request, out.certificate, out.publicKey, out.privateKey,
                                                         kExpected, issuer.get(), {kind.keyType, client}),
                          "");
            }
        }
    }
}

// Texts that name no kind or no use, and sizes the library refuses, make
// nothing: not even a key.
TEST_F(TlsCertificates, ARefusedKindOrUseMakesNothing) {
    struct Case {
        const char* kind;
        const char* use;
    } cases[] = {{"", "server"},         {"dsa", "server"},      {"p521", "server"},   {"rsa:", "server"},
                 {"rsa:2048x", "server"}, {"rsa:100", "server"}, {"rsa:16385", "server"}, {"rsa:1234567890", "server"},
                 {"p256 ", "server"},    {"p256", "servers"},    {"p256", "both"},     {"rsa", "client "}};
    const fixtures::AuthorityOutputs authority =
        fixtures::callMakeTlsAuthority(plugin(), subject("p256"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("kind \"") + c.kind + "\", use \"" + c.use + "\"");
        for (const fixtures::AuthorityOutputs* by : {static_cast<const fixtures::AuthorityOutputs*>(nullptr), &authority}) {
            const fixtures::CertificateOutputs out = fixtures::callTlsCertificate(plugin(), subject(c.kind), kAltNames,
                                                                                  c.use, by);
            EXPECT_EQ(out.request + out.certificate + out.publicKey + out.privateKey, "");
        }
        if (std::string(c.use) == "server") {
            const fixtures::AuthorityOutputs made = fixtures::callMakeTlsAuthority(plugin(), subject(c.kind));
            EXPECT_EQ(made.certificate + made.privateKey, "");
        }
    }
}

// ECDSA signs with the SHA family only (MD5, MDC-2 and RIPEMD-160 have no
// signature algorithm with it): another digest gives the keys and neither
// request nor certificate, as a digest unusable with a key does for commands
// 2 to 5.
TEST_F(TlsCertificates, DigestsEcdsaDoesNotSignWithMakeNoSignature) {
    for (int32_t digest : {0, 6, 7}) {
        SCOPED_TRACE("digest code " + std::to_string(digest));
        KeyedSubject in = subject("p256");
        in.digest = digest;
        const fixtures::CertificateOutputs out = fixtures::callTlsCertificate(plugin(), in, kAltNames, "server");
        EXPECT_EQ(out.request, "");
        EXPECT_EQ(out.certificate, "");
        EXPECT_EQ(fixtures::pemLabel(out.publicKey), "PUBLIC KEY");
        EXPECT_EQ(fixtures::pemLabel(out.privateKey), "PRIVATE KEY");
    }
    for (int32_t digest : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE("digest code " + std::to_string(digest));
        KeyedSubject in = subject("p384");
        in.digest = digest;
        const fixtures::CertificateOutputs out = fixtures::callTlsCertificate(plugin(), in, kAltNames, "server");
        CertificateOwner certificate = fixtures::readCertificate(out.certificate);
        ASSERT_TRUE(certificate);
        const int digests[] = {NID_sha1, NID_sha224, NID_sha256, NID_sha384, NID_sha512};
        EXPECT_EQ(fixtures::digestOfSignature(X509_get_signature_nid(certificate.get())), digests[digest - 1]);
    }
}

// The names are checked as MAKE_SERVER_CERTIFICATE checks them, and an
// issuer that cannot issue makes nothing, whatever the kind.
TEST_F(TlsCertificates, NamesAndIssuersAreCheckedAsForServerCertificates) {
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{""}, std::vector<std::string>{"", "DNS:*.com"}, std::vector<std::string>{"", "IP:1.2.3"}}) {
        const fixtures::CertificateOutputs out = fixtures::callTlsCertificate(plugin(), subject("p256"), names, "client");
        EXPECT_EQ(out.request + out.certificate, "");
        EXPECT_NE(out.privateKey, "");
    }
    const fixtures::CertificateOutputs leaf =
        fixtures::callTlsCertificate(plugin(), subject("p256"), kAltNames, "server");
    const fixtures::AuthorityOutputs notAnAuthority{leaf.certificate, leaf.privateKey};
    const fixtures::CertificateOutputs out =
        fixtures::callTlsCertificate(plugin(), subject("p256"), kAltNames, "server", &notAnAuthority);
    EXPECT_EQ(out.request + out.certificate + out.publicKey + out.privateKey, "");
}

// An authority of either kind, made by MAKE_AUTHORITY or MAKE_TLS_AUTHORITY,
// issues through ISSUE_SERVER_CERTIFICATE too: the issuer's key is read
// whatever its kind.
TEST_F(TlsCertificates, CommandFiveIssuesFromAnEcAuthority) {
    KeyedSubject named = subject("p384");
    named.values = {"", "Pellwick P-384 Authority"};
    const fixtures::AuthorityOutputs authority = fixtures::callMakeTlsAuthority(plugin(), named);
    CertificateOwner issuer = fixtures::readCertificate(authority.certificate);
    ASSERT_TRUE(issuer);
    const fixtures::CertificateOutputs out = fixtures::callIssueServerCertificate(
        plugin(), authority.certificate, authority.privateKey, 3, 1024, 30, {"", "CN"}, {"", "localhost"}, kAltNames);
    EXPECT_EQ(fixtures::serverOutputProblems(out.request, out.certificate, out.publicKey, out.privateKey, kExpected,
                                             issuer.get()),
              "");
}

}  // namespace
