// ISSUE_REQUESTED_CERTIFICATE: an outside PKCS#10 request issued from an
// authority. The request's key is kept, its signature checked, its subject
// taken and its alternative names held to MAKE_SERVER_CERTIFICATE's rules;
// nothing else it asks for reaches the certificate.
#include <openssl/ec.h>
#include <openssl/x509v3.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures/Commands.h"
#include "fixtures/HostTest.h"
#include "fixtures/Pkcs12.h"
#include "fixtures/ServerCertificate.h"

using NameOwner = std::unique_ptr<X509_NAME, OpenSSLDeleter<X509_NAME_free>>;

namespace {

using fixtures::AltName;

const std::vector<std::string> kAltNames = {"", "DNS:localhost", "IP:127.0.0.1"};
const std::vector<AltName> kExpected = {{GEN_DNS, "localhost"}, {GEN_IPADD, std::string("\x7f\0\0\x01", 4)}};

std::string requestPem(X509_REQ* request) {
    BioOwner bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509_REQ(bio.get(), request);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

// A request signed with key, for CN=subject (none when empty), with the
// extensions given in openssl's configuration syntax ("subjectAltName =
// DNS:a.test", ...), each added as asked.
std::string makeRequest(EVP_PKEY* key, const std::string& subject, const std::vector<std::string>& extensions,
                        const EVP_MD* digest = EVP_sha256()) {
    RequestOwner request(X509_REQ_new());
    X509_REQ_set_version(request.get(), 0);
    if (!subject.empty())
        X509_NAME_add_entry_by_txt(X509_REQ_get_subject_name(request.get()), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(subject.c_str()), -1, -1, 0);
    STACK_OF(X509_EXTENSION)* made = sk_X509_EXTENSION_new_null();
    const ExtensionStackOwner stack(made);
    for (const std::string& line : extensions) {
        const size_t eq = line.find(" = ");
        X509_EXTENSION* extension =
            X509V3_EXT_conf(nullptr, nullptr, line.substr(0, eq).c_str(), line.substr(eq + 3).c_str());
        EXPECT_NE(extension, nullptr) << line;
        if (extension) sk_X509_EXTENSION_push(made, extension);
    }
    if (!extensions.empty()) X509_REQ_add_extensions(request.get(), made);
    X509_REQ_set_pubkey(request.get(), key);
    X509_REQ_sign(request.get(), key, digest);
    return requestPem(request.get());
}

class RequestedCertificates : public pwtest::PluginTest {
protected:
    static void SetUpTestSuite() {
        if (!authority_) {
            fixtures::KeyedSubject named;
            named.values = {"", "Pellwick Request Authority"};
            authority_ = new fixtures::AuthorityOutputs(fixtures::callMakeTlsAuthority(pwtest::plugin(), named));
        }
    }
    const fixtures::AuthorityOutputs& authority() const { return *authority_; }
    static fixtures::AuthorityOutputs* authority_;
};
fixtures::AuthorityOutputs* RequestedCertificates::authority_ = nullptr;

// The request of the plug-in's own commands (the request half of
// MAKE_SERVER_CERTIFICATE or MAKE_TLS_CERTIFICATE) gives the certificate
// those commands issue, for the same key, as a server's or a client's.
TEST_F(RequestedCertificates, TheCommandsOwnRequestsAreIssuedForTheirKeys) {
    CertificateOwner issuer = fixtures::readCertificate(authority().certificate);
    ASSERT_TRUE(issuer);
    const fixtures::CertificateOutputs rsa = fixtures::callMakeServerCertificate(plugin(), 3, 1024, 30, {"", "CN"},
                                                                                 {"", "localhost"}, kAltNames);
    fixtures::KeyedSubject ec;
    const fixtures::CertificateOutputs p256 = fixtures::callTlsCertificate(plugin(), ec, kAltNames, "server");
    struct Made {
        const fixtures::CertificateOutputs& out;
        int keyType;
    } made[] = {{rsa, EVP_PKEY_RSA}, {p256, EVP_PKEY_EC}};
    for (const Made& m : made) {
        for (bool client : {false, true}) {
            SCOPED_TRACE(std::string(m.keyType == EVP_PKEY_RSA ? "RSA" : "P-256") + (client ? " client" : " server"));
            const std::string certificate =
                fixtures::callIssueRequestedCertificate(plugin(), authority(), m.out.request, client ? "client" : "");
            EXPECT_EQ(fixtures::serverOutputProblems(m.out.request, certificate, m.out.publicKey, m.out.privateKey,
                                                     kExpected, issuer.get(), {m.keyType, client}),
                      "");
        }
    }
}

// Outside requests, made here: what they ask for beyond their subject, key
// and names is left out, and each name must be one MAKE_SERVER_CERTIFICATE
// would write.
TEST_F(RequestedCertificates, OnlyTheSubjectTheKeyAndCheckedNamesAreTaken) {
    PkeyOwner key = fixtures::makeEcKey();
    const std::string asking = makeRequest(key.get(), "client.test",
                                           {"subjectAltName = DNS:client.test, email:me@example.com, IP:::1",
                                            "basicConstraints = critical,CA:TRUE", "keyUsage = keyCertSign, cRLSign",
                                            "extendedKeyUsage = codeSigning", "nsComment = ignore me"});
    const std::string issued = fixtures::callIssueRequestedCertificate(plugin(), authority(), asking, "client");
    CertificateOwner certificate = fixtures::readCertificate(issued);
    ASSERT_TRUE(certificate) << issued;
    EXPECT_EQ(X509_check_ca(certificate.get()), 0);
    EXPECT_EQ(X509_get_key_usage(certificate.get()), KU_DIGITAL_SIGNATURE);
    EXPECT_EQ(X509_get_extended_key_usage(certificate.get()), XKU_SSL_CLIENT);
    EXPECT_EQ(X509_get_ext_by_NID(certificate.get(), NID_netscape_comment, -1), -1);
    EXPECT_EQ(X509_get_ext_count(certificate.get()), 6);
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), key.get()), 1);
    int critical = -1;
    const std::vector<AltName> names = fixtures::certificateAltNames(certificate.get(), &critical);
    const std::vector<AltName> expected = {{GEN_DNS, "client.test"},
                                           {GEN_EMAIL, "me@example.com"},
                                           {GEN_IPADD, std::string(15, '\0') + "\x01"}};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(critical, 0);

    // Without a subject the names are its only identity: critical.
    const std::string unnamed = fixtures::callIssueRequestedCertificate(
        plugin(), authority(), makeRequest(key.get(), "", {"subjectAltName = DNS:bare.test"}), "server");
    certificate = fixtures::readCertificate(unnamed);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(certificate.get())), 0);
    EXPECT_EQ(fixtures::certificateAltNames(certificate.get(), &critical), (std::vector<AltName>{{GEN_DNS, "bare.test"}}));
    EXPECT_EQ(critical, 1);
}

TEST_F(RequestedCertificates, RefusedRequestsGetNoCertificate) {
    PkeyOwner key = fixtures::makeEcKey();
    struct Case {
        const char* what;
        std::vector<std::string> extensions;
    } cases[] = {
        {"no alternative names", {}},
        {"no alternative names, other extensions", {"keyUsage = digitalSignature"}},
        {"a host name outside ASCII, not its A-label", {"subjectAltName = DNS:b\xc3\xbc" "cher.test"}},
        {"a wildcard over a top-level name", {"subjectAltName = DNS:*.com"}},
        {"a wildcard inside a label", {"subjectAltName = DNS:f*.example.com"}},
        {"a final dot", {"subjectAltName = DNS:localhost."}},
        {"an e-mail address without a domain", {"subjectAltName = email:me"}},
        {"a URI without a scheme", {"subjectAltName = URI:example.com"}},
        {"a registered identifier", {"subjectAltName = RID:1.2.3.4"}},
        {"an other name", {"subjectAltName = otherName:1.3.6.1.5.5.7.8.7;IA5STRING:_http.example.com"}},
        {"one good name and one refused", {"subjectAltName = DNS:good.test, DNS:bad..test"}},
        {"two subjectAltName extensions", {"subjectAltName = DNS:a.test", "subjectAltName = DNS:b.test"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fixtures::callIssueRequestedCertificate(plugin(), authority(), makeRequest(key.get(), "x", c.extensions),
                                                          "server"),
                  "");
    }

    const std::string good = makeRequest(key.get(), "good.test", {"subjectAltName = DNS:good.test"});
    ASSERT_NE(fixtures::callIssueRequestedCertificate(plugin(), authority(), good, "server"), "");
    // A signature that does not hold: the subject changed after signing.
    RequestOwner forged = fixtures::readRequest(good);
    NameOwner other(X509_NAME_new());
    X509_NAME_add_entry_by_txt(other.get(), "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("evil.test"), -1,
                               -1, 0);
    X509_REQ_set_subject_name(forged.get(), other.get());
    EXPECT_EQ(fixtures::callIssueRequestedCertificate(plugin(), authority(), requestPem(forged.get()), "server"), "");
    // No request, another text, a use that names none, an issuer that is no authority.
    EXPECT_EQ(fixtures::callIssueRequestedCertificate(plugin(), authority(), "", "server"), "");
    EXPECT_EQ(fixtures::callIssueRequestedCertificate(plugin(), authority(), authority().certificate, "server"), "");
    EXPECT_EQ(fixtures::callIssueRequestedCertificate(plugin(), authority(), good, "code signing"), "");
    const fixtures::CertificateOutputs leaf =
        fixtures::callTlsCertificate(plugin(), fixtures::KeyedSubject{}, kAltNames, "server");
    EXPECT_EQ(fixtures::callIssueRequestedCertificate(plugin(), {leaf.certificate, leaf.privateKey}, good, "server"), "");
}

// The keys a TLS peer uses and the plug-in would make are taken: RSA of 512
// to 16384 bits, EC on a named curve, Ed25519; an EC key with explicit
// parameters is refused.
TEST_F(RequestedCertificates, KeysOfTheKindsTlsUsesAreTaken) {
    const std::string names = "subjectAltName = DNS:keys.test";
    PkeyOwner rsa = fixtures::makeRsaKey(1024);
    PkeyOwner ed25519(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    PkeyOwner p384(EVP_EC_gen("P-384"));
    for (EVP_PKEY* key : {rsa.get(), ed25519.get(), p384.get()}) {
        SCOPED_TRACE(EVP_PKEY_get0_type_name(key));
        const EVP_MD* digest = EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
        const std::string issued =
            fixtures::callIssueRequestedCertificate(plugin(), authority(), makeRequest(key, "k", {names}, digest), "");
        CertificateOwner certificate = fixtures::readCertificate(issued);
        ASSERT_TRUE(certificate);
        EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), key), 1);
        // keyEncipherment for an RSA server key alone.
        EXPECT_EQ(X509_get_key_usage(certificate.get()),
                  EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA ? (KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT)
                                                            : KU_DIGITAL_SIGNATURE);
    }
    // The same P-256 key, its curve written out in full.
    EC_KEY* explicitKey = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    ASSERT_TRUE(explicitKey && EC_KEY_generate_key(explicitKey));
    EC_KEY_set_asn1_flag(explicitKey, OPENSSL_EC_EXPLICIT_CURVE);
    PkeyOwner explicitPkey(EVP_PKEY_new());
    EVP_PKEY_assign_EC_KEY(explicitPkey.get(), explicitKey);
    const std::string explicitRequest = makeRequest(explicitPkey.get(), "k", {names});
    ASSERT_NE(explicitRequest.find("REQUEST"), std::string::npos);
    EXPECT_EQ(fixtures::callIssueRequestedCertificate(plugin(), authority(), explicitRequest, ""), "");
}

}  // namespace
