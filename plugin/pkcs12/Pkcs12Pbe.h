// The MAC check and the password-based decryption of a container, as
// libcrypto's PKCS12_verify_mac, EVP_PBE_CipherInit and PKCS12_pbe_crypt
// make them. The parameters are read with libcrypto's templates; the
// derivations (Pkcs12Kdf.h), the HMAC and the common ciphers
// (Pkcs12Ciphers.h) run on its lower-level functions, so that nothing is
// fetched. Any form not read here (scrypt, a GOST MAC, another cipher or
// digest) goes to libcrypto's functions, with the legacy provider loaded.
#pragma once

#include <cstddef>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>

namespace pkcs12 {

// As PKCS12_verify_mac, given the contents of the container's data-typed
// authenticated safes (what the MAC covers; as locateAuthSafes finds them).
int verifyMac(PKCS12* p12, const unsigned char* authSafes, size_t length, const char* password, int passwordLength);

// The decryption of a PBE whose cipher Pkcs12Ciphers.h decrypts and whose
// derivation runs here, as PKCS12_pbe_crypt decrypts: 1 done (out, with room
// for length bytes, holds outLength), 0 failed where libcrypto fails, -1
// another PBE, for pbeCipherInit and libcrypto's ciphers.
int pbeDecryptOnBlocks(const X509_ALGOR* algorithm, const char* password, int passwordLength,
                       const unsigned char* in, size_t length, unsigned char* out, size_t& outLength);

// As EVP_PBE_CipherInit with the algorithm's object and parameter.
int pbeCipherInit(const X509_ALGOR* algorithm, const char* password, int passwordLength, EVP_CIPHER_CTX* context,
                  int encrypt);

}  // namespace pkcs12
