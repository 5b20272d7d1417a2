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

#include "OpenSSLOwners.h"
#include "Pkcs12Outcome.h"

namespace pkcs12 {

// The two outputs as PEM text; empty where nothing came back.
struct Pem {
    std::string certificate;
    std::string privateKey;
};

// What the command does. password is UTF-8, zero-terminated.
Pem open(const unsigned char* der, size_t length, const char* password);

// The same with how it came out: Done with its outputs (empty where the
// container holds none), Refused where the library would not open it either,
// OverLimits where the limits refused it before the derivation that would
// pass them (both outputs empty), each with the reason.
Outcome openContainer(const unsigned char* der, size_t length, const char* password, Pem& out);

// The walk alone, on a container in DER.
Outcome walk(const unsigned char* der, size_t length, const char* password, Pem& out);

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
