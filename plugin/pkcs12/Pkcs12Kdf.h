// The key derivations of a PKCS#12 container: the PKCS#12 KDF (RFC 7292
// appendix B) and PBKDF2-HMAC, with the arguments and results of libcrypto's
// PKCS12_key_gen_utf8 and PKCS5_PBKDF2_HMAC. For SHA-1, SHA-224, SHA-256,
// SHA-384 and SHA-512 the iterations run on libcrypto's block functions from
// states prepared once per derivation (OpenSSL 3.0's own functions copy an
// HMAC context on every iteration, which costs several times the
// compressions: docs/performance.md); any other digest, and any argument out of the plain range,
// goes to libcrypto's function unchanged.
#pragma once

#include <cstddef>

#include <openssl/evp.h>

namespace pkcs12 {

// One derivation, with the arguments of the libcrypto function of its kind.
struct Derivation {
    enum class Kind { Pkcs12, Pbkdf2 };
    Kind kind;
    const char* password;
    int passwordLength;
    const unsigned char* salt;  // read until deriveAll returns
    int saltLength;
    int id;  // PKCS#12 only
    int iterations;
    const EVP_MD* digest;
    int length;
    unsigned char* out;
    int result = 0;  // the function's result: 1 on success
};

// Every derivation, their iterations taking turns: a chain of compressions
// waits on its own last one, and the processor runs the other chain's
// meanwhile, so two chains in turns take less time than one after the
// other.
void deriveAll(Derivation* derivations, size_t count);

// As PKCS12_key_gen_utf8: the password as libcrypto turns it into a
// BMPString (null: no password at all; -1: zero-terminated), ID 1 key,
// 2 IV, 3 MAC key. 1 on success.
int keyGenUtf8(const char* password, int passwordLength, const unsigned char* salt, int saltLength, int id,
               int iterations, int length, unsigned char* out, const EVP_MD* digest);

// As PKCS5_PBKDF2_HMAC (a null password is an empty one). 1 on success.
int pbkdf2Hmac(const char* password, int passwordLength, const unsigned char* salt, int saltLength, int iterations,
               const EVP_MD* digest, int length, unsigned char* out);

// As HMAC with digest over data, on the same states (libcrypto's HMAC
// fetches its digest). 1 on success, the MAC's length in outLength; -1 for
// a digest other than the five or no key, left to libcrypto's HMAC.
int hmac(const EVP_MD* digest, const unsigned char* key, size_t keyLength, const unsigned char* data, size_t length,
         unsigned char* out, unsigned int& outLength);

}  // namespace pkcs12
