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

#include "OpenSSLOwners.h"

namespace pkcs12 {

// The two outputs as PEM text; empty where nothing came back.
struct Pem {
    std::string certificate;
    std::string privateKey;
};

// What the command does. password is UTF-8, zero-terminated.
Pem open(const unsigned char* der, size_t length, const char* password);

// Done with its outputs; Failed: the library would not open it either;
// OverLimits: refused by the limits, before the derivation that would pass
// them (both outputs empty).
enum class Walked { Done, Failed, OverLimits };
Walked openContainer(const unsigned char* der, size_t length, const char* password, Pem& out);

// The walk alone, on a container in DER.
Walked walk(const unsigned char* der, size_t length, const char* password, Pem& out);

// Bytes that libcrypto wrote.
struct Encoded {
    BytesOwner bytes;
    size_t length = 0;
};
// A container in another encoding, as d2i_PKCS12_bio decodes it, in DER;
// its elements are counted before it is decoded.
Walked reencode(const unsigned char* der, size_t length, Encoded& out);

}  // namespace pkcs12
