// The certificate half of MAKE_CERTIFICATE on its own, fed requests and keys
// that MAKE_REQ would never hand it; and as the command chains it, from the
// request half's own objects.
#include <string>
#include <vector>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "Certificates.h"
#include "fixtures/HostTest.h"
#include "fixtures/Pem.h"

namespace {

// The three PEM texts of one MAKE_REQ call, copied out of the host's text type so that rows can
// mix a request with a key from another call.
struct Pair {
    std::string request, publicKey, privateKey;
};

// Makes a fresh 1024-bit key pair and a request signed with SHA-256 (digest code 3), whose subject
// is the single entry CN. Two calls give unrelated keys, which the row with another pair's key
// depends on.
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

// Runs the form of MAKE_CERT that takes texts. Digest and period are fixed, so the outcome turns
// on the two PEM arguments alone; an empty result means that no certificate was issued.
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
    // The getter lends the request's own name, so the entry is added to a duplicate. The setter
    // below copies that in turn, which is why the duplicate is freed here.
    X509_NAME* subject = X509_NAME_dup(X509_REQ_get_subject_name(request.get()));
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Intruder"), -1,
                               -1, 0);
    // Nothing signs the request again: the text written below pairs the new subject with the old
    // signature.
    X509_REQ_set_subject_name(request.get(), subject);
    X509_NAME_free(subject);
    X509_REQ* altered = request.get();
    return pemText([altered](BIO* bio) { return PEM_write_bio_X509_REQ(bio, altered); });
}

class MakeCert : public pwtest::HostTest {};

TEST_F(MakeCert, IssuesOnlyForARequestWhoseSignatureHolds) {
    const Pair pair = makeRequest("one");
    const Pair other = makeRequest("other");
    // Without this check, a failed MAKE_REQ would let the rows that expect no certificate pass for
    // the wrong reason.
    ASSERT_FALSE(pair.request.empty() || other.request.empty());
    const std::string altered = withAlteredSubject(pair.request);
    // The altered text must still parse and hold both entries, CN and O. Otherwise its row would
    // only repeat the case of an unreadable request.
    RequestOwner alteredRequest = fixtures::readRequest(altered);
    ASSERT_TRUE(alteredRequest);
    ASSERT_EQ(X509_NAME_entry_count(X509_REQ_get_subject_name(alteredRequest.get())), 2);
    struct Row {
        const char* what;
        std::string request, key;
        const std::string* signer;  // whose private key signed the certificate; null: none issued
    };
    // The second row shows that the signing key need not match the request: the certificate then
    // carries the request's public key under the other pair's signature.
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
        // Compared with the request's key, not the signer's, since the two differ in the second
        // row.
        EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), requestKey.get()), 1);
    }
}

// A command issues from the objects its request half made, not from their
// texts: the certificate must be the one the texts give, byte for byte, and
// none where they give none.
TEST_F(MakeCert, FromTheRequestHalfsObjectsAsFromItsTexts) {
    struct Row {
        const char* what;
        int32_t digest, bits, days;
        std::vector<std::string> names, values;
        bool issued;
    };
    // In the fourth row two names meet one value, and arrays of unequal size give an empty
    // subject. 24856 days are 2,147,558,400 seconds, past the signed 32-bit maximum of
    // 2,147,483,647, while 24855 would fit. A SHA-512 digest alone fills the 64 bytes of a 512-bit
    // key, leaving no room for padding.
    const Row rows[] = {
        {"SHA-256, a subject of three", 3, 1024, 365, {"", "CN", "O", "C"}, {"", "host", "Pellwick", "CH"}, true},
        {"MD5", 0, 1024, 1, {"CN"}, {"host"}, true},
        {"RIPEMD-160, letters outside ASCII", 7, 1024, 30, {"", "CN", "L"}, {"", "Zürich", "Genève"}, true},
        {"SHA-512, an empty subject, a period backwards", 5, 1024, -10, {"", "CN"}, {""}, true},
        {"a validity too long", 3, 1024, 24856, {"CN"}, {"host"}, false},
        {"a request that cannot be signed", 5, 512, 30, {"CN"}, {"host"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Declared outside the retry loop so that the last attempt's texts reach the checks after
        // it.
        std::string fromObjects, fromTexts;
        // Each issue reads the clock: a second may pass between the two.
        for (int attempt = 0; attempt < 3; ++attempt) {
            C_LONGINT digest, bits, days;
            digest.setIntValue(row.digest);
            bits.setIntValue(row.bits);
            days.setIntValue(row.days);
            ARRAY_TEXT names, values;
            for (const std::string& name : row.names) names.appendUTF8String(CUTF8String(name));
            for (const std::string& value : row.values) values.appendUTF8String(CUTF8String(value));
            C_TEXT request, publicKey, privateKey, first, second;
            // Carries the request half's objects straight into the first MAKE_CERT below; the
            // second gets the same request and key as texts.
            RequestMade made;
            MAKE_REQ(digest, bits, names, values, request, publicKey, privateKey, made);
            MAKE_CERT(digest, days, made, first);
            // Both calls must share one MAKE_REQ result, because another would bring a new key and
            // the bytes could never match.
            MAKE_CERT(digest, days, request, privateKey, second);
            first.copyUTF8String(fromObjects);
            second.copyUTF8String(fromTexts);
            // Two empty results are equal as well, so a refused row ends on its first attempt.
            if (fromObjects == fromTexts) break;
        }
        EXPECT_EQ(fromObjects, fromTexts);
        // Equality alone would also hold if both forms wrongly issued nothing, so the outcome is
        // checked against the row.
        EXPECT_EQ(!fromObjects.empty(), row.issued);
    }
}

}  // namespace
