// The MAC check and the password-based cipher set-up of a container, as
// libcrypto's PKCS12_verify_mac and EVP_PBE_CipherInit make them, with the
// key derivations of Pkcs12Kdf.h. Only the derivation differs: the parameters are read, the ciphers and the HMAC run, with
// libcrypto's own calls; any form not read here (scrypt, a GOST MAC, a
// cipher only the older lookup finds, another digest) goes to libcrypto's
// function.
#pragma once

#include <cstddef>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>

namespace pkcs12 {

// As PKCS12_verify_mac, given the contents of the container's data-typed
// authenticated safes (what the MAC covers; as locateAuthSafes finds them).
int verifyMac(PKCS12* p12, const unsigned char* authSafes, size_t length, const char* password, int passwordLength);

// As EVP_PBE_CipherInit with the algorithm's object and parameter.
int pbeCipherInit(const X509_ALGOR* algorithm, const char* password, int passwordLength, EVP_CIPHER_CTX* context,
                  int encrypt);

}  // namespace pkcs12
