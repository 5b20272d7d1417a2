// The PKCS#12 reader's face: how P12_TO_PEM opens a container. The walk
// (Pkcs12Walk.cpp) reads it with libcrypto's lower-level PKCS#12 calls and
// decodes the RSA key and the certificates' public keys itself, without the
// decoders that take process-wide locks (docs/architecture.md, "libcrypto's
// locks"); what its own templates do not cover goes to the library's calls
// at that step. A container in another encoding than DER (BER, bytes after
// it) is decoded by d2i_PKCS12_bio and re-encoded first. Every container is
// held to the limits (Pkcs12Admission.h) before any decoding of its safes or
// any derivation. The walk is tested against plain PKCS12_parse
// (fuzz/fuzz_p12_paths.cpp, tests/commands/p12_walk_test.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "OpenSSLOwners.h"
#include "Pkcs12Outcome.h"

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

// What the commands do. password is UTF-8, zero-terminated.
Pem open(const unsigned char* der, size_t length, const char* password,
         Wanted wanted = Wanted::CertificateAndRsaKey);

// The same with how it came out: Done with its outputs (empty where the
// container holds none), Refused where the library would not open it either,
// OverLimits where the limits refused it before the derivation that would
// pass them (every output empty), each with the reason.
Outcome openContainer(const unsigned char* der, size_t length, const char* password, Pem& out,
                      Wanted wanted = Wanted::CertificateAndRsaKey);

// The walk alone, on a container in DER.
Outcome walk(const unsigned char* der, size_t length, const char* password, Pem& out,
             Wanted wanted = Wanted::CertificateAndRsaKey);

// What openContainer decides before any derivation: Done where the container
// is admitted (mac: whether it has a MAC, so that a wrong password shows),
// otherwise its refusal, with the reason. emptyPassword: whether the
// password is empty (the MAC is then tried twice). Nothing is derived.
struct Admission {
    Outcome outcome;
    bool mac = false;
};
Admission admit(const unsigned char* der, size_t length, bool emptyPassword);

// Bytes that libcrypto wrote.
struct Encoded {
    BytesOwner bytes;
    size_t length = 0;
};
// A container in another encoding, as d2i_PKCS12_bio decodes it, in DER;
// its elements are counted before it is decoded.
Outcome reencode(const unsigned char* der, size_t length, Encoded& out);

}  // namespace pkcs12
