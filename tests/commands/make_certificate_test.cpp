// MAKE_CERTIFICATE through the host and the built plug-in, its outputs read
// back and checked with libcrypto.
#include <climits>
#include <string>
#include <vector>

#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "fixtures/HostTest.h"
#include "fixtures/Providers.h"
#include "fixtures/Commands.h"
#include "fixtures/Pem.h"
#include "fixtures/Platform.h"

namespace {

using fixtures::callMakeCertificate;
using fixtures::NameEntry;
using Outputs = fixtures::CertificateOutputs;
using Texts = std::vector<std::string>;

// The keys: PKCS#1 blocks without encryption, one pair of the size asked, exponent 65537.
void expectKeys(const Outputs& out, int bits) {
    EXPECT_EQ(fixtures::pemLabel(out.publicKey), "RSA PUBLIC KEY");
    EXPECT_EQ(fixtures::pemLabel(out.privateKey), "RSA PRIVATE KEY");
    EXPECT_EQ(out.privateKey.find("Proc-Type"), std::string::npos);
    EXPECT_EQ(out.privateKey.find("DEK-Info"), std::string::npos);
    PkeyOwner publicKey = fixtures::readRsaPublicKey(out.publicKey);
    PkeyOwner privateKey = fixtures::readPrivateKey(out.privateKey);
    ASSERT_TRUE(publicKey && privateKey);
    EXPECT_EQ(EVP_PKEY_eq(publicKey.get(), privateKey.get()), 1);
    EXPECT_EQ(EVP_PKEY_get_bits(privateKey.get()), bits);
    RsaOwner rsa(EVP_PKEY_get1_RSA(privateKey.get()));
    ASSERT_TRUE(rsa);
    EXPECT_EQ(RSA_check_key(rsa.get()), 1);
    EXPECT_EQ(BN_get_word(RSA_get0_e(rsa.get())), 65537u);
}

// The request: signed with digest by the key pair, version 0, no attributes.
void expectRequest(const Outputs& out, int digest, const std::vector<NameEntry>& subject) {
    EXPECT_EQ(fixtures::pemLabel(out.request), "CERTIFICATE REQUEST");
    RequestOwner request = fixtures::readRequest(out.request);
    ASSERT_TRUE(request);
    PkeyOwner requestKey(X509_REQ_get_pubkey(request.get()));
    ASSERT_TRUE(requestKey);
    EXPECT_EQ(X509_REQ_verify(request.get(), requestKey.get()), 1);
    EXPECT_EQ(fixtures::digestOfSignature(X509_REQ_get_signature_nid(request.get())), digest);
    EXPECT_EQ(X509_REQ_get_version(request.get()), 0);
    EXPECT_EQ(X509_REQ_get_attr_count(request.get()), 0);
    EXPECT_EQ(fixtures::nameEntries(X509_REQ_get_subject_name(request.get())), subject);
    PkeyOwner publicKey = fixtures::readRsaPublicKey(out.publicKey);
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(EVP_PKEY_eq(requestKey.get(), publicKey.get()), 1);
}

// The certificate: v3, serial 1, no extensions, issued by its own subject,
// which is the request's, for the request's key, signed by the private key.
void expectCertificate(const Outputs& out, int digest, int days) {
    EXPECT_EQ(fixtures::pemLabel(out.certificate), "CERTIFICATE");
    CertificateOwner certificate = fixtures::readCertificate(out.certificate);
    RequestOwner request = fixtures::readRequest(out.request);
    PkeyOwner privateKey = fixtures::readPrivateKey(out.privateKey);
    ASSERT_TRUE(certificate && request && privateKey);
    EXPECT_EQ(X509_verify(certificate.get(), privateKey.get()), 1);
    EXPECT_EQ(X509_check_private_key(certificate.get(), privateKey.get()), 1);
    EXPECT_EQ(fixtures::digestOfSignature(X509_get_signature_nid(certificate.get())), digest);
    EXPECT_EQ(X509_get_version(certificate.get()), 2);
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(certificate.get())), 1);
    EXPECT_EQ(X509_get_ext_count(certificate.get()), 0);
    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(certificate.get()), X509_get_subject_name(certificate.get())), 0);
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate.get()), X509_REQ_get_subject_name(request.get())), 0);
    PkeyOwner requestKey(X509_REQ_get_pubkey(request.get()));
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), requestKey.get()), 1);
    EXPECT_EQ(fixtures::secondsBetween(X509_get0_notBefore(certificate.get()), X509_get0_notAfter(certificate.get())),
              days * 86400LL);
}

// An object identifier in dotted form.
std::string objectText(const ASN1_OBJECT* object) {
    char text[80] = {};
    OBJ_obj2txt(text, sizeof text, object, 1);
    return text;
}

const Texts kNames = {"", "CN", "O", "C"};
const Texts kValues = {"", "pellwick.test", "Pellwick Ltd", "CH"};
const std::vector<NameEntry> kSubject = {{NID_commonName, "pellwick.test", V_ASN1_UTF8STRING, 0},
                                         {NID_organizationName, "Pellwick Ltd", V_ASN1_UTF8STRING, 1},
                                         {NID_countryName, "CH", V_ASN1_PRINTABLESTRING, 2}};

class MakeCertificate : public pwtest::PluginTest {};

TEST_F(MakeCertificate, DigestCodesSignRequestAndCertificate) {
    struct Row {
        int32_t code;
        int digest;
        int32_t bits;
    };
    const Row rows[] = {
        {0, NID_md5, 1024},        {1, NID_sha1, 1024},      {2, NID_sha224, 1024},   {3, NID_sha256, fixtures::kFullKeyBits},
        {4, NID_sha384, 1024},     {5, NID_sha512, 1024},    {6, NID_mdc2, 1024},     {7, NID_ripemd160, 1024},
        {8, NID_sha256, 1024},     {100, NID_sha256, 1024},  {-1, NID_sha256, 1024},  {INT_MIN, NID_sha256, 1024},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("digest code " + std::to_string(row.code));
        const Outputs out = callMakeCertificate(plugin(), row.code, row.bits, 365, kNames, kValues);
        expectKeys(out, row.bits);
        if (row.digest == NID_mdc2 && !fixtures::loadedPlatform().signsWithMdc2) {
            // This plug-in's libcrypto has no MDC-2: nothing can be signed with it.
            EXPECT_EQ(out.request, "");
            EXPECT_EQ(out.certificate, "");
            continue;
        }
        if (row.digest == NID_mdc2) {
            // Both are signed with a key libcrypto holds as a plain RSA key, so
            // both carry X.500's mdc2WithRSA (2.5.8.3.100), which libcrypto
            // knows; a provider-held key would get OIW's 1.3.14.3.2.14, which
            // it cannot check.
            RequestOwner request = fixtures::readRequest(out.request);
            CertificateOwner certificate = fixtures::readCertificate(out.certificate);
            ASSERT_TRUE(request && certificate);
            const X509_ALGOR* algorithm = nullptr;
            X509_REQ_get0_signature(request.get(), nullptr, &algorithm);
            EXPECT_EQ(objectText(algorithm->algorithm), "2.5.8.3.100");
            EXPECT_EQ(objectText(X509_get0_tbs_sigalg(certificate.get())->algorithm), "2.5.8.3.100");
            // The signatures are checked where this program's libcrypto has MDC-2
            // (the Windows build's), not with Debian's, which has none.
            if (!fixtures::kChecksMdc2) continue;
            ASSERT_TRUE(fixtures::loadLegacyAlgorithms());  // MDC-2, in this program's own libcrypto
        }
        expectRequest(out, row.digest, kSubject);
        expectCertificate(out, row.digest, 365);
    }
}

TEST_F(MakeCertificate, SubjectTakesTheNonEmptyPairsInOrder) {
    struct Row {
        const char* what;
        Texts names, values;
        std::vector<NameEntry> subject;
    };
    const Row rows[] = {
        {"element 0 filled comes first", {"OU", "CN"}, {"Unit", "host"},
         {{NID_organizationalUnitName, "Unit", V_ASN1_UTF8STRING, 0}, {NID_commonName, "host", V_ASN1_UTF8STRING, 1}}},
        {"an empty name or value skips its pair", {"", "CN", "", "O", "L"}, {"x", "host", "orphan", "", "Bern"},
         {{NID_commonName, "host", V_ASN1_UTF8STRING, 0}, {NID_localityName, "Bern", V_ASN1_UTF8STRING, 1}}},
        {"long names and dotted numbers", {"", "commonName", "2.5.4.10"}, {"", "host", "Org"},
         {{NID_commonName, "host", V_ASN1_UTF8STRING, 0}, {NID_organizationName, "Org", V_ASN1_UTF8STRING, 1}}},
        {"unknown names and refused values are left out", {"", "NOPE", "CN", "C"}, {"", "x", "host", "Switzerland"},
         {{NID_commonName, "host", V_ASN1_UTF8STRING, 0}}},
        {"letters outside ASCII are encoded once", {"", "CN", "L"}, {"", "Zürich 東京", "Genève"},
         {{NID_commonName, "Zürich 東京", V_ASN1_UTF8STRING, 0}, {NID_localityName, "Genève", V_ASN1_UTF8STRING, 1}}},
        {"the same name twice gives two entries", {"", "OU", "OU"}, {"", "a", "b"},
         {{NID_organizationalUnitName, "a", V_ASN1_UTF8STRING, 0},
          {NID_organizationalUnitName, "b", V_ASN1_UTF8STRING, 1}}},
        {"arrays of different sizes give an empty subject", {"", "CN", "O"}, {"", "host"}, {}},
        {"empty arrays give an empty subject", {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Outputs out = callMakeCertificate(plugin(), 3, 1024, 30, row.names, row.values);
        expectKeys(out, 1024);
        expectRequest(out, NID_sha256, row.subject);
        expectCertificate(out, NID_sha256, 30);
    }
}

// A host text may hold U+0000 and unpaired surrogates. Converted, a value
// would end at a lone surrogate ("a\uD800b" as "a") and keep a U+0000
// inside ("good.example\0evil.example", which many clients read as
// good.example): such a name or value is left out, as one the library
// refuses, never cut or carried. A surrogate pair is a letter like any other.
TEST_F(MakeCertificate, SubjectTextsThatWouldNotArriveWholeAreLeftOut) {
    using U16 = std::vector<std::u16string>;
    const NameEntry host{NID_commonName, "host", V_ASN1_UTF8STRING, 0};
    const NameEntry organisation{NID_organizationName, "Org", V_ASN1_UTF8STRING, 0};
    struct Row {
        const char* what;
        U16 names, values;
        std::vector<NameEntry> subject;
    };
    const Row rows[] = {
        {"a lone high surrogate in a value", {u"", u"CN", u"O"}, {u"", u"a\xD800" u"b", u"Org"}, {organisation}},
        {"a lone low surrogate in a value", {u"", u"O", u"CN"}, {u"", u"Org", u"b\xDC00" u"c"}, {organisation}},
        {"a high surrogate at a value's end", {u"", u"CN", u"O"}, {u"", u"ab\xDBFF", u"Org"}, {organisation}},
        {"a U+0000 inside a value", {u"", u"CN", u"O"}, {u"", std::u16string(u"good.example\0evil.example", 25), u"Org"},
         {organisation}},
        {"a U+0000 inside a name", {u"", std::u16string(u"CN\0x", 4), u"O"}, {u"", u"host", u"Org"}, {organisation}},
        {"a lone surrogate in a name", {u"", u"O\xD800U", u"CN"}, {u"", u"x", u"host"}, {host}},
        {"a surrogate pair is kept", {u"", u"CN"}, {u"", u"a\xD83D\xDE00" u"b"},
         {{NID_commonName, "a\xF0\x9F\x98\x80" "b", V_ASN1_UTF8STRING, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Outputs out = fixtures::callMakeCertificateUtf16(plugin(), 3, 512, 30, row.names, row.values);
        expectKeys(out, 512);
        expectRequest(out, NID_sha256, row.subject);
        expectCertificate(out, NID_sha256, 30);
    }
}

TEST_F(MakeCertificate, ValidityDays) {
    // The period is exact, backwards too, up to the largest whole number of
    // days whose seconds fit 32 bits; beyond that no certificate is issued.
    struct Row {
        int32_t days;
        bool issued;
    };
    const Row rows[] = {{365, true},    {0, true},      {1, true},      {-1, true},        {-365, true},
                        {24855, true},  {-24855, true}, {24856, false}, {-24856, false},   {INT_MAX, false},
                        {INT_MIN, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE("days " + std::to_string(row.days));
        const Outputs out = callMakeCertificate(plugin(), 3, 1024, row.days, kNames, kValues);
        expectKeys(out, 1024);
        expectRequest(out, NID_sha256, kSubject);
        if (row.issued)
            expectCertificate(out, NID_sha256, row.days);
        else
            EXPECT_EQ(out.certificate, "");
    }
}

TEST_F(MakeCertificate, FailedStepsEmptyTheirOutputs) {
    struct Row {
        const char* what;
        int32_t digest, bits;
        bool keys, request, certificate;
    };
    const Row rows[] = {
        {"smallest key size accepted", 3, 512, true, true, true},
        {"key size 0", 3, 0, false, false, false},
        {"key size -1", 3, -1, false, false, false},
        {"key size below the library's minimum", 3, 511, false, false, false},
        {"key size above the library's maximum", 3, 16385, false, false, false},
        {"largest key size", 3, INT_MAX, false, false, false},
        {"smallest key size", 3, INT_MIN, false, false, false},
        {"SHA-512 does not fit a 512-bit key", 5, 512, true, false, false},
        {"SHA-384 does not fit a 512-bit key", 4, 512, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Outputs out = callMakeCertificate(plugin(), row.digest, row.bits, 30, kNames, kValues);
        if (row.keys)
            expectKeys(out, row.bits);
        else
            EXPECT_EQ(out.publicKey + out.privateKey, "");
        if (row.request)
            expectRequest(out, NID_sha256, kSubject);
        else
            EXPECT_EQ(out.request, "");
        if (row.certificate)
            expectCertificate(out, NID_sha256, 30);
        else
            EXPECT_EQ(out.certificate, "");
    }
}

// libcrypto copies a name only up to its size limit (1 MiB encoded). A value
// past it, under a dotted number, which has no length rule of its own, still
// goes into the signed request; the certificate cannot take the name and is
// not issued, rather than issued with an empty subject and issuer. Just
// below the limit it is issued with the whole subject.
TEST_F(MakeCertificate, ASubjectPastTheLibrarysNameLimitIssuesNoCertificate) {
    for (const size_t size : {size_t{1024 * 1024 + 1}, size_t{1024 * 1024 - 1024}}) {
        SCOPED_TRACE(size);
        const std::string value(size, 'a');
        const Outputs out = callMakeCertificate(plugin(), 3, 512, 30, {"", "CN", "1.2.3.4"}, {"", "big", value});
        EXPECT_EQ(fixtures::pemLabel(out.request), "CERTIFICATE REQUEST");
        expectKeys(out, 512);
        if (size > 1024 * 1024) {
            EXPECT_EQ(out.certificate, "");
            continue;
        }
        CertificateOwner certificate = fixtures::readCertificate(out.certificate);
        ASSERT_TRUE(certificate);
        const X509_NAME* subject = X509_get_subject_name(certificate.get());
        ASSERT_EQ(X509_NAME_entry_count(subject), 2);
        EXPECT_EQ(ASN1_STRING_length(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, 1))), static_cast<int>(size));
        EXPECT_EQ(X509_NAME_cmp(subject, X509_get_issuer_name(certificate.get())), 0);
    }
}

}  // namespace
