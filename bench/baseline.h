// The commands' libcrypto work written straight against libcrypto: the same
// calls in the same order as P12_TO_PEM and MAKE_CERTIFICATE make them, with
// no wrapper, host or text conversion. The floor the commands are measured
// against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace baseline {

struct ContainerPem {
    std::string certificate;
    std::string privateKey;
};

// d2i_PKCS12_bio, PKCS12_parse, then the certificate and the RSA key as PEM.
ContainerPem p12ToPem(const uint8_t* der, size_t length, const char* password);

struct CertificatePem {
    std::string request;
    std::string certificate;
    std::string publicKey;
    std::string privateKey;
};

// A new RSA key, a signed request for the subject pairs (element 0 first, as
// host arrays hold them), then a self-signed certificate made from the PEM
// request and key, as the command reads them back.
CertificatePem makeCertificate(int32_t digestCode, int32_t bits, int32_t days,
                               const std::vector<std::string>& names, const std::vector<std::string>& values);

// PEM_TO_P12's job as `openssl pkcs12 -export` does it: the PEM certificate
// and key read, PKCS12_create and PKCS12_set_mac at 2048 iterations, as
// current OpenSSL writes them (AES-256-CBC, a SHA-256 MAC) or legacy (3DES,
// SHA-1), and i2d_PKCS12. The container's DER.
std::string pemToP12(const std::string& certificatePem, const std::string& keyPem, const char* password, bool legacy);

// MAKE_TLS_CERTIFICATE's job for a P-256 key as libcrypto 3.0's own calls do
// it: EVP_PKEY_Q_keygen, a signed request with the alternative names, the
// keys and the request as PEM, and the self-signed server certificate with
// the command's extensions (made with X509V3_EXT_conf_nid).
CertificatePem makeEcServerCertificate(int32_t days, const std::string& commonName, const char* altNames);

// Not what the commands do: gives the calling thread a library context of its
// own (default and legacy providers) for as long as it lives, so that its
// libcrypto calls share none of the default context's locks and caches with
// other threads. Shows how much of the threads' slow-down is that sharing.
class ThreadContext {
public:
    ThreadContext();
    ~ThreadContext();
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

private:
    struct Parts;
    Parts* parts_;
};

}  // namespace baseline
