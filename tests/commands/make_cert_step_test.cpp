// The certificate half of MAKE_CERTIFICATE on its own, fed requests and keys
// that MAKE_REQ would never hand it.
#include <string>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "Certificates.h"
#include "fixtures/HostTest.h"
#include "fixtures/Pem.h"

namespace {

struct Pair {
    std::string request, publicKey, privateKey;
};

Pair makeRequest(const char* commonName) {
    C_LONGINT digest;
    C_LONGINT bits;
    digest.setIntValue(3);
    bits.setIntValue(1024);
    ARRAY_TEXT names;
    ARRAY_TEXT values;
    names.appendUTF8String(CUTF8String("CN"));
    values.appendUTF8String(CUTF8String(commonName));
    C_TEXT request, publicKey, privateKey;
    MAKE_REQ(digest, bits, names, values, request, publicKey, privateKey);
    Pair pair;
    request.copyUTF8String(pair.request);
    publicKey.copyUTF8String(pair.publicKey);
    privateKey.copyUTF8String(pair.privateKey);
    return pair;
}

std::string issue(const std::string& requestPem, const std::string& keyPem) {
    C_LONGINT digest;
    C_LONGINT days;
    digest.setIntValue(3);
    days.setIntValue(10);
    C_TEXT request, key, certificate;
    request.setUTF8String(requestPem);
    key.setUTF8String(keyPem);
    MAKE_CERT(digest, days, request, key, certificate);
    std::string out;
    certificate.copyUTF8String(out);
    return out;
}

// The request with a subject entry added after it was signed.
std::string withAlteredSubject(const std::string& requestPem) {
    RequestOwner request = fixtures::readRequest(requestPem);
    X509_NAME* subject = X509_NAME_dup(X509_REQ_get_subject_name(request.get()));
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Intruder"), -1,
                               -1, 0);
    X509_REQ_set_subject_name(request.get(), subject);
    X509_NAME_free(subject);
    BioOwner bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509_REQ(bio.get(), request.get());
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

class MakeCert : public pwtest::HostTest {};

TEST_F(MakeCert, IssuesOnlyForARequestWhoseSignatureHolds) {
    const Pair pair = makeRequest("one");
    const Pair other = makeRequest("other");
    ASSERT_FALSE(pair.request.empty() || other.request.empty());
    const std::string altered = withAlteredSubject(pair.request);
    RequestOwner alteredRequest = fixtures::readRequest(altered);
    ASSERT_TRUE(alteredRequest);
    ASSERT_EQ(X509_NAME_entry_count(X509_REQ_get_subject_name(alteredRequest.get())), 2);
    struct Row {
        const char* what;
        std::string request, key;
        const std::string* signer;  // whose private key signed the certificate; null: none issued
    };
    const Row rows[] = {
        {"request and its own key", pair.request, pair.privateKey, &pair.privateKey},
        {"the key of another pair signs all the same", pair.request, other.privateKey, &other.privateKey},
        {"subject altered after signing", altered, pair.privateKey, nullptr},
        {"empty request text", "", pair.privateKey, nullptr},
        {"request text that is no PEM request", pair.publicKey, pair.privateKey, nullptr},
        {"empty private key text", pair.request, "", nullptr},
        {"a public key for the private key", pair.request, pair.publicKey, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string certificatePem = issue(row.request, row.key);
        if (row.signer == nullptr) {
            EXPECT_EQ(certificatePem, "");
            continue;
        }
        CertificateOwner certificate = fixtures::readCertificate(certificatePem);
        PkeyOwner signer = fixtures::readPrivateKey(*row.signer);
        ASSERT_TRUE(certificate && signer);
        EXPECT_EQ(X509_verify(certificate.get(), signer.get()), 1);
        RequestOwner request = fixtures::readRequest(row.request);
        PkeyOwner requestKey(X509_REQ_get_pubkey(request.get()));
        EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), requestKey.get()), 1);
    }
}

}  // namespace
