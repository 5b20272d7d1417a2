// The two ways P12_TO_PEM opens a container. The walk (Pkcs12Walk.cpp)
// reads it with libcrypto's lower-level PKCS#12 calls and decodes the RSA key
// and the certificates' public keys itself, so that no decoder is built: in
// OpenSSL 3.0 building one takes process-wide locks thousands of times, and
// calls from several threads then queue on them. The library path
// (Pkcs12Library.cpp) is PKCS12_parse; it takes every container the walk
// does not read, and is the reference the walk is tested against. Both hold
// a container to the limits of Pkcs12Work.h before any key derivation.
#pragma once

#include <cstddef>
#include <string>

namespace pkcs12 {

// The two outputs as PEM text; empty where nothing came back.
struct Pem {
    std::string certificate;
    std::string privateKey;
};

// What the command does: the walk, and the library path for what the walk
// leaves to it. password is UTF-8, zero-terminated.
Pem open(const unsigned char* der, size_t length, const char* password);

enum class Walked { Done, Refused, Library };
// The walk alone: Done with its outputs, Refused (both empty), or Library
// when the container has something the walk does not read, before any work.
Walked walk(const unsigned char* der, size_t length, const char* password, Pem& out);

// PKCS12_parse with the same limits, and with a MAC-less container opened
// with the password given.
Pem openWithLibrary(const unsigned char* der, size_t length, const char* password);

}  // namespace pkcs12
