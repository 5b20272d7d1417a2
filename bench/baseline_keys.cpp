/*
 * Turns PEM text into a PKCS#12 container, and makes a P-256 key with its request and self-signed
 * server certificate, by direct libcrypto calls. Results gather in a value returned whatever
 * happens, so a failed step shows as empty text. Both functions keep their owners in an inner
 * block, which frees them before the thread's error queue is cleared at the end.
 */
#include <climits>
#include <ctime>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include "baseline.h"
#include "baseline_owners.h"

namespace baseline {
namespace {

// The memory BIO reads the string in place, so the text must outlive it. Its length is an int,
// hence the null owner for anything longer.
Bio openPem(const std::string& text) {
    if (text.size() > INT_MAX) return nullptr;
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// X509_add_ext appends (-1) a copy, so the extension made here is freed on success and failure
// alike; freeing null is harmless.
bool addExtension(X509V3_CTX* context, X509* certificate, int nid, const char* value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
    const bool added = extension && X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

}  // namespace

std::string pemToP12(const std::string& certificatePem, const std::string& keyPem, const char* password, bool legacy) {
    std::string out;
    {
        Bio certificateBio = openPem(certificatePem);
        Bio keyBio = openPem(keyPem);
        Certificate certificate(certificateBio ? PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr)
                                               : nullptr);
        Pkey key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
        if (certificate && key) {
            // openssl pkcs12 -export's calls: PKCS12_create without a MAC,
            // then PKCS12_set_mac with the MAC's digest.
            const int pbe = legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : NID_aes_256_cbc;
            // The same cipher covers key and certificate. 2048 is the encryption's iteration
            // count; the -1 after it is the MAC's, and leaves the MAC out.
            Pkcs12 p12(PKCS12_create(password, nullptr, key.get(), certificate.get(), nullptr, pbe, pbe, 2048, -1, 0));
            unsigned char* der = nullptr;
            // The -1 has the password measured up to its terminating zero; a null salt of length 0
            // makes libcrypto draw a random one.
            if (p12 && PKCS12_set_mac(p12.get(), password, -1, nullptr, 0, 2048, legacy ? EVP_sha1() : EVP_sha256())) {
                // With der null, i2d allocates the buffer itself, so it must go back through
                // OPENSSL_free, which accepts the null left by a failure.
                const int length = i2d_PKCS12(p12.get(), &der);
                if (length > 0) out.assign(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
            }
            OPENSSL_free(der);
        }
    }
    ERR_clear_error();
    return out;
}

CertificatePem makeEcServerCertificate(int32_t days, const std::string& commonName, const char* altNames) {
    CertificatePem out;
    {
        Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        Request request(X509_REQ_new());
        if (!key || !request) return out;
        X509_REQ_set_version(request.get(), 0);
        // This name belongs to the request. It is used again for the certificate below, so the
        // request has to live until then.
        X509_NAME* subject = X509_REQ_get_subject_name(request.get());
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                                   -1, -1, 0);
        STACK_OF(X509_EXTENSION)* extensions = sk_X509_EXTENSION_new_null();
        sk_X509_EXTENSION_push(extensions, X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, altNames));
        X509_REQ_add_extensions(request.get(), extensions);
        // The request holds its own encoding of the extensions by now, so the stack and its
        // elements are still ours to free.
        sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
        X509_REQ_set_pubkey(request.get(), key.get());
        // Signing comes after the subject, extensions and public key because the signature covers
        // them all. It returns the signature's size, so success is any positive value.
        if (X509_REQ_sign(request.get(), key.get(), EVP_sha256()) <= 0) return out;
        X509_REQ* signedRequest = request.get();
        EVP_PKEY* pair = key.get();
        out.request = capture([signedRequest](BIO* b) { return PEM_write_bio_X509_REQ(b, signedRequest); });
        out.publicKey = capture([pair](BIO* b) { return PEM_write_bio_PUBKEY(b, pair); });
        // No cipher is given, so the key is written unencrypted, in PKCS#8 form.
        out.privateKey = capture([pair](BIO* b) {
            return PEM_write_bio_PrivateKey(b, pair, nullptr, nullptr, 0, nullptr, nullptr);
        });

        // The server certificate of the same key, its extensions as the
        // keyed command writes them.
        Certificate certificate(X509_new());
        X509* issued = certificate.get();
        Bignum serial(BN_new());
        // At most 159 bits keep the serial's sign bit clear within 20 octets. A return from here
        // on still hands back the request and keys, with the certificate empty.
        if (!issued || !serial || !BN_rand(serial.get(), 159, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY)) return out;
        X509_set_version(issued, 2);
        BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(issued));
        std::time_t now = std::time(nullptr);
        // Starting an hour back lets a peer whose clock runs slightly slow accept the new
        // certificate. The end counts from now: 365 days add 31,536,000 seconds.
        X509_time_adj(X509_getm_notBefore(issued), -3600, &now);
        X509_time_adj(X509_getm_notAfter(issued), static_cast<long>(days * int64_t{86400}), &now);
        X509_set_subject_name(issued, subject);
        X509_set_issuer_name(issued, subject);
        X509_set_pubkey(issued, key.get());
        X509V3_CTX context;
        // Issuer and subject are the same certificate, so the key identifiers below are derived
        // from it; its public key must already be set.
        X509V3_set_ctx(&context, issued, issued, nullptr, nullptr, 0);
        // The order matters at the end: the authority key identifier is copied from the subject
        // key identifier, which has to be in the certificate first.
        if (!addExtension(&context, issued, NID_subject_alt_name, altNames) ||
            !addExtension(&context, issued, NID_basic_constraints, "critical,CA:FALSE") ||
            !addExtension(&context, issued, NID_key_usage, "critical,digitalSignature") ||
            !addExtension(&context, issued, NID_ext_key_usage, "serverAuth,clientAuth") ||
            !addExtension(&context, issued, NID_subject_key_identifier, "hash") ||
            !addExtension(&context, issued, NID_authority_key_identifier, "keyid"))
            return out;
        if (X509_sign(issued, key.get(), EVP_sha256()) <= 0) return out;
        out.certificate = capture([issued](BIO* b) { return PEM_write_bio_X509(b, issued); });
    }
    ERR_clear_error();
    return out;
}

}  // namespace baseline
