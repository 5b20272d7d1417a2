/*
 * Maps a caller's integer code to libcrypto's built-in digest descriptions, which are constant and
 * need no freeing.
 */
#include "Digests.h"

const EVP_MD* digestForCode(int32_t code) {
    switch (code) {
        case 0: return EVP_md5();
        case 1: return EVP_sha1();
        case 2: return EVP_sha224();
        case 3: return EVP_sha256();
        case 4: return EVP_sha384();
        case 5: return EVP_sha512();
        case 6:
#ifndef OPENSSL_NO_MDC2
            return EVP_mdc2();
#else
            return nullptr;
#endif
        case 7: return EVP_ripemd160();
        // Negative codes land here too: -1 gives SHA-256.
        default: return EVP_sha256();
    }
}
