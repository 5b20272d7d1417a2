// The PKCS#12 container PEM_TO_P12 writes: the structure PKCS12_create and
// PKCS12_set_mac give `openssl pkcs12 -export` (the certificate and the
// chain in one encrypted safe, the certificate first, with the friendly name
// and a localKeyID of the certificate's SHA-1; the key shrouded in a plain
// safe with the same two attributes; a MAC over both), built with
// libcrypto's structures. Its derivations run on the block functions of
// Pkcs12Kdf.h, in turns, and its ciphers on the low-level functions of
// Pkcs12Ciphers.h, so that nothing is fetched: the same bytes as libcrypto's
// own calls give for the same salts and IVs, which the differential target
// fuzz/fuzz_p12_write.cpp and tests/commands/pem_to_p12_test.cpp hold it to
// (fixtures/Pkcs12WriteReference.h, PKCS12_create's own steps).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <openssl/x509.h>

#include "Pkcs12Limits.h"

namespace pkcs12 {

// The random values of one container: a salt for the MAC and for each of
// the two encryptions, and, in the current form, each encryption's IV.
struct Salts {
    static constexpr int kSaltLength = 8;  // as libcrypto draws them
    unsigned char mac[kSaltLength];
    unsigned char certificates[kSaltLength];
    unsigned char key[kSaltLength];
    unsigned char certificatesIv[16];
    unsigned char keyIv[16];
};
// Fresh ones from libcrypto's generator; false when it gives none.
bool drawSalts(Salts& salts);

struct Contents {
    const PKCS8_PRIV_KEY_INFO* key;
    X509* certificate;
    std::vector<X509*> chain;
    std::string_view friendlyName;  // UTF-8; empty: none
};

struct Protection {
    const char* password;  // UTF-8, zero-terminated; "" is the empty password, as openssl hands it over
    int iterations;        // of the MAC and of both encryptions
    pwfacts::ContainerForm form;
};

// The container's DER; empty when it cannot be written.
std::string writeContainer(const Contents& contents, const Protection& protection, const Salts& salts);

}  // namespace pkcs12
