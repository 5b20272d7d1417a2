// P12_TO_PEM through the host and the built plug-in, on containers made in
// the test with libcrypto.
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "fixtures/HostTest.h"
#include "fixtures/Commands.h"
#include "fixtures/Pem.h"
#include "fixtures/Pkcs12.h"

namespace {

using fixtures::Blob;
using fixtures::callP12ToPem;
using Outputs = fixtures::ContainerOutputs;

// The ASSERT leaves only this helper when the PEM cannot be read, so X509_cmp never gets a null
// certificate while the caller goes on to check the key.
void expectCertificate(const std::string& pem, X509* expected) {
    EXPECT_EQ(fixtures::pemLabel(pem), "CERTIFICATE");
    CertificateOwner certificate = fixtures::readCertificate(pem);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(X509_cmp(certificate.get(), expected), 0);
}

// The label is that of a PKCS#1 key, and a Proc-Type header would mark an encrypted PEM block, so
// its absence shows that the key comes out in the clear.
void expectRsaKey(const std::string& pem, EVP_PKEY* expected) {
    EXPECT_EQ(fixtures::pemLabel(pem), "RSA PRIVATE KEY");
    EXPECT_EQ(pem.find("Proc-Type"), std::string::npos);
    PkeyOwner key = fixtures::readPrivateKey(pem);
    ASSERT_TRUE(key);
    // EVP_PKEY_eq compares the public parts only and can return negative values for keys it cannot
    // compare, hence the test for exactly 1; RSA_check_key below covers the private numbers.
    EXPECT_EQ(EVP_PKEY_eq(key.get(), expected), 1);
    RsaOwner rsa(EVP_PKEY_get1_RSA(key.get()));
    ASSERT_TRUE(rsa);
    EXPECT_EQ(RSA_check_key(rsa.get()), 1);  // the private half is all there
}

class P12ToPem : public pwtest::PluginTest {};

TEST_F(P12ToPem, GivesTheKeysCertificateAndTheKey) {
    PkeyOwner key = fixtures::makeRsaKey();
    CertificateOwner certificate = fixtures::makeCertificate(key.get(), "leaf");
    // Both chain certificates carry this other key, so the leaf is the only certificate in the
    // container that belongs to the container's key.
    PkeyOwner otherKey = fixtures::makeRsaKey();
    CertificateOwner first = fixtures::makeCertificate(otherKey.get(), "first in chain");
    CertificateOwner second = fixtures::makeCertificate(otherKey.get(), "second in chain");
    struct Row {
        const char* what;
        // Null means that the container is made without a password. openedWith is a std::string
        // and cannot say that, so both the empty and the missing password are opened with "",
        // although PKCS#12 derives different keys from the two.
        const char* madeWith;
        std::vector<X509*> chain;
        std::string openedWith;
    };
    const Row rows[] = {
        {"a password", "s3cret", {}, "s3cret"},
        {"a password outside ASCII", "pässwörd €", {}, "pässwörd €"},
        {"an empty password", "", {}, ""},
        {"no password at all", nullptr, {}, ""},
        {"two chain certificates", "s3cret", {first.get(), second.get()}, "s3cret"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string container = fixtures::makeContainer(row.madeWith, key.get(), certificate.get(), row.chain);
        ASSERT_FALSE(container.empty());
        const Outputs out = callP12ToPem(plugin(), container, row.openedWith);
        expectCertificate(out.certificate, certificate.get());
        expectRsaKey(out.privateKey, key.get());
    }
}

TEST_F(P12ToPem, FailuresEmptyTheOutputs) {
    PkeyOwner key = fixtures::makeRsaKey();
    CertificateOwner certificate = fixtures::makeCertificate(key.get(), "leaf");
    PkeyOwner ecKey = fixtures::makeEcKey();
    CertificateOwner ecCertificate = fixtures::makeCertificate(ecKey.get(), "ec leaf");
    const std::string container = fixtures::makeContainer("s3cret", key.get(), certificate.get());
    std::string damaged = container;
    // XOR with a nonzero value changes the byte whatever it was, and the length stays the same,
    // unlike in the row with the cut container.
    damaged[damaged.size() / 2] ^= 0x5a;

    struct Row {
        const char* what;
        std::string container;
        std::string password;
        Blob blob;
        X509* certificate;  // the one expected back; null: empty
    };
    // The wrong password differs from the right one only in the case of its first letter. With
    // certificates only, the certificate output is empty too, because a certificate is given back
    // only as the partner of a key.
    const Row rows[] = {
        {"wrong password", container, "S3cret", Blob::Bytes, nullptr},
        {"empty password for a protected container", container, "", Blob::Bytes, nullptr},
        {"a BLOB without storage", "", "s3cret", Blob::Null, nullptr},
        {"an empty BLOB", "", "s3cret", Blob::Bytes, nullptr},
        {"bytes that are no container", "not a PKCS#12 container", "s3cret", Blob::Bytes, nullptr},
        {"a cut container", container.substr(0, container.size() / 2), "s3cret", Blob::Bytes, nullptr},
        {"a damaged container", damaged, "s3cret", Blob::Bytes, nullptr},
        {"certificates only", fixtures::makeContainer("s3cret", nullptr, nullptr, {certificate.get()}), "s3cret",
         Blob::Bytes, nullptr},
        {"an EC key gives its certificate only",
         fixtures::makeContainer("s3cret", ecKey.get(), ecCertificate.get()), "s3cret", Blob::Bytes,
         ecCertificate.get()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Outputs out = callP12ToPem(plugin(), row.container, row.password, row.blob);
        if (row.certificate)
            expectCertificate(out.certificate, row.certificate);
        else
            EXPECT_EQ(out.certificate, "");
        // This holds for the EC row as well: its certificate comes back, but the key output is for
        // RSA keys.
        EXPECT_EQ(out.privateKey, "");
    }
}

}  // namespace
