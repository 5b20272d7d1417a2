// The ciphers that containers' password-based encryptions use (AES-CBC,
// triple DES, RC2 and RC4), decrypted (and the two PEM_TO_P12 writes with,
// encrypted) with libcrypto's low-level functions
// (AES_cbc_encrypt and its kin) instead of an EVP cipher. An EVP cipher is
// fetched, and the first fetch in a process builds libcrypto's tables of
// every algorithm of every loaded provider: 1.0 to 1.8 ms here, more than
// all the rest of a modern container's call. The results are those of
// EVP_DecryptInit_ex, EVP_DecryptUpdate and EVP_DecryptFinal_ex with the
// cipher, the padding checked and removed as the final step does.
//
// The AES functions are libcrypto's table-driven ones (with its cache-timing
// counter-measures), not AES-NI: a container holds a few kilobytes, and the
// key protects only those.
#pragma once

#include <cstddef>

namespace pkcs12 {

// A cipher decrypted here: its identifier and its key and IV lengths (IV 0:
// a stream cipher).
struct BlockCipher {
    int nid;
    int keyLength;
    int ivLength;
    int effectiveBits;  // RC2's effective key bits
    bool inPbes2;       // named in PBES2 with an IV only as its parameter
};

// The cipher of that identifier, when it is decrypted here; null otherwise.
const BlockCipher* blockCipher(int nid);

// Decrypts length bytes of in into out (room for length bytes) with key and
// iv (the cipher's lengths). False where libcrypto's decryption fails: a
// length that is not whole blocks, no block at all, or bad padding.
bool blockDecrypt(const BlockCipher& cipher, const unsigned char* key, const unsigned char* iv, const unsigned char* in,
                  size_t length, unsigned char* out, size_t& outLength);

// Encrypts length bytes of in with key and iv into out (room for length
// and a block), padded as EVP_EncryptFinal_ex pads: the results of
// EVP_EncryptInit_ex, EVP_EncryptUpdate and EVP_EncryptFinal_ex with the
// cipher. For the ciphers a container is written with: AES-256-CBC and
// three-key triple DES; false for any other, or a length past an int.
bool blockEncrypt(const BlockCipher& cipher, const unsigned char* key, const unsigned char* iv,
                  const unsigned char* in, size_t length, unsigned char* out, size_t& outLength);

}  // namespace pkcs12
