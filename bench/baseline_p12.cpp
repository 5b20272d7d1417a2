/*
 * Opens a DER PKCS#12 container with its password and returns the certificate and RSA key as PEM.
 * Input that cannot be read, or a wrong password, gives empty strings rather than an error, and
 * the thread's error queue is cleared after parsing.
 */
#include <climits>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include "baseline.h"
#include "baseline_owners.h"
#include "fixtures/Providers.h"

namespace baseline {

ContainerPem p12ToPem(const uint8_t* der, size_t length, const char* password) {
    ContainerPem out;
    if (der == nullptr || length > INT_MAX) return out;
    // RC2-40, which `openssl pkcs12 -export -legacy` encrypts certificates
    // with, is the legacy provider's: an application that opens such
    // containers loads it, whatever else the process has loaded.
    fixtures::loadLegacyAlgorithms();
    {
        // The BIO reads the caller's bytes in place, so they must stay valid during the call.
        Bio bio(BIO_new_mem_buf(der, static_cast<int>(length)));
        if (!bio) return out;
        Pkcs12 p12(d2i_PKCS12_bio(bio.get(), nullptr));
        if (p12) {
            EVP_PKEY* parsedKey = nullptr;
            X509* parsedCertificate = nullptr;
            STACK_OF(X509)* parsedChain = nullptr;
            const int parsed = PKCS12_parse(p12.get(), password, &parsedKey, &parsedCertificate, &parsedChain);
            // Owners take the outputs before the result is tested, so each path frees them. The
            // chain is owned only to be freed.
            Pkey key(parsedKey);
            Certificate certificate(parsedCertificate);
            CertificateStack chain(parsedChain);
            if (parsed) {
                if (certificate) {
                    X509* found = certificate.get();
                    out.certificate = capture([found](BIO* b) { return PEM_write_bio_X509(b, found); });
                }
                if (key) {
                    // get1 adds a reference, which needs its own owner. For a key that is not RSA
                    // it returns null, leaving privateKey empty beside a filled certificate.
                    Rsa rsa(EVP_PKEY_get1_RSA(key.get()));
                    if (rsa) {
                        RSA* found = rsa.get();
                        out.privateKey = capture([found](BIO* b) {
                            return PEM_write_bio_RSAPrivateKey(b, found, nullptr, nullptr, 0, nullptr, nullptr);
                        });
                    }
                }
            }
        }
    }
    ERR_clear_error();
    return out;
}

}  // namespace baseline
