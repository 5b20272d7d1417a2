// How P12_TO_PEM opens a container. The walk (Pkcs12Walk.cpp) reads it with
// libcrypto's lower-level PKCS#12 calls and decodes the RSA key and the
// certificates' public keys itself, so that no decoder is built: in OpenSSL
// 3.0 building one takes process-wide locks thousands of times, and calls
// from several threads then queue on them. What its own templates do not
// cover goes to the library's calls at that step. A container in another
// encoding than DER (BER, bytes after it) is decoded by d2i_PKCS12_bio and
// re-encoded first (Pkcs12Library.cpp). Every container is held to the
// limits of Pkcs12Work.h before any decoding of its safes or any derivation.
// The walk is tested against plain PKCS12_parse (fuzz/fuzz_p12_paths.cpp,
// tests/commands/p12_walk_test.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "ParameterBlock.h"

namespace pkcs12 {

// What a walk hands out. P12_TO_PEM's: the certificate that belongs to the
// key, and the key when it is RSA (PKCS#1). P12_TO_PEM_CHAIN's: the same
// certificate, the key of any kind libcrypto reads (an rsaEncryption key
// in PKCS#1 as P12_TO_PEM gives it, any other in PKCS#8, as
// `openssl pkcs12 -nodes` prints it), and every other certificate.
enum class Wanted { CertificateAndRsaKey, Whole };

// The outputs as PEM text; empty where nothing came back.
struct Pem {
    std::string certificate;
    std::string privateKey;
    // Wanted::Whole: the certificate's DER, and the container's other X.509
    // certificates, in container order, each as i2d_X509 writes it, as
    // PKCS12_parse hands them out.
    std::string certificateDer;
    std::vector<std::string> others;
};

// What the command does. password is UTF-8, zero-terminated.
Pem open(const unsigned char* der, size_t length, const char* password,
         Wanted wanted = Wanted::CertificateAndRsaKey);

// What P12_TO_PEM and P12_TO_PEM_CHAIN do with their first two parameters:
// the container (a BLOB) opened with the password (a text, handed over as
// UTF-8, the empty one as "").
Pem openParameters(ParameterArray params, Wanted wanted);

// Done with its outputs; Failed: the library would not open it either;
// OverLimits: refused by the limits, before the derivation that would pass
// them (both outputs empty).
enum class Walked { Done, Failed, OverLimits };
Walked openContainer(const unsigned char* der, size_t length, const char* password, Pem& out,
                     Wanted wanted = Wanted::CertificateAndRsaKey);

// The walk alone, on a container in DER.
Walked walk(const unsigned char* der, size_t length, const char* password, Pem& out,
            Wanted wanted = Wanted::CertificateAndRsaKey);

// Bytes that libcrypto wrote.
struct Encoded {
    struct Free {
        void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
    };
    std::unique_ptr<unsigned char, Free> bytes;
    size_t length = 0;
};
// A container in another encoding, as d2i_PKCS12_bio decodes it, in DER;
// its elements are counted before it is decoded.
Walked reencode(const unsigned char* der, size_t length, Encoded& out);

}  // namespace pkcs12
