// The decryptions of Pkcs12Ciphers.cpp and the HMAC of Pkcs12Kdf.cpp
// against libcrypto's EVP calls (a fetched cipher, HMAC()): result and
// bytes must be the same.
//
// Input: a byte choosing the work. Bit 7 clear: a cipher (the byte modulo
// the table's ten), then its key, a 16-byte IV and the cipher text. Bit 7
// set: an HMAC, bits 0-2 the digest (SHA-1, -224, -256, -384, -512, and MD5,
// SHA3-256 and SHA-512/256, which go to libcrypto), then a byte for the key's
// length, the key and the data.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/objects.h>

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Pkcs12Ciphers.h"
#include "Pkcs12Kdf.h"
#include "fixtures/Providers.h"

namespace {

const int kCiphers[] = {NID_aes_128_cbc, NID_aes_192_cbc, NID_aes_256_cbc, NID_des_ede3_cbc, NID_des_ede_cbc,
                        NID_rc2_cbc,     NID_rc2_64_cbc,  NID_rc2_40_cbc,  NID_rc4,          NID_rc4_40};

const unsigned char* bytesOf(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string asHex(const std::vector<unsigned char>& v) {
    return pwfuzz::hex(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
}

void cipher(pwfuzz::Input& in, uint8_t head) {
    const int nid = kCiphers[head % std::size(kCiphers)];
    const pkcs12::BlockCipher* block = pkcs12::blockCipher(nid);
    FUZZ_CHECK(block != nullptr, OBJ_nid2sn(nid));
    const std::string key = in.bytes(static_cast<size_t>(block->keyLength));
    const std::string iv = in.bytes(16);
    if (key.size() != static_cast<size_t>(block->keyLength) || iv.size() != 16) return;
    const std::string text = in.rest();

    std::vector<unsigned char> ours(text.size() + 1), theirs(text.size() + EVP_MAX_BLOCK_LENGTH);
    size_t oursLength = 0;
    const bool a = pkcs12::blockDecrypt(*block, bytesOf(key), bytesOf(iv), bytesOf(text), text.size(), ours.data(),
                                        oursLength);
    EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, OBJ_nid2sn(nid), nullptr);
    FUZZ_CHECK(fetched != nullptr, OBJ_nid2sn(nid));
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0, last = 0;
    const bool b = context && EVP_DecryptInit_ex(context, fetched, nullptr, bytesOf(key), bytesOf(iv)) &&
                   EVP_DecryptUpdate(context, theirs.data(), &length, bytesOf(text), static_cast<int>(text.size())) &&
                   EVP_DecryptFinal_ex(context, theirs.data() + length, &last);
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(fetched);
    ERR_clear_error();
    FUZZ_CHECK(a == b, std::string(OBJ_nid2sn(nid)) + ": results differ");
    if (!a) return;
    ours.resize(oursLength);
    theirs.resize(static_cast<size_t>(length + last));
    FUZZ_CHECK(ours == theirs,
               std::string(OBJ_nid2sn(nid)) + ": plain texts differ\nours:   " + asHex(ours) + "\ntheirs: " + asHex(theirs));
}

void hmac(pwfuzz::Input& in, uint8_t head) {
    const EVP_MD* const digests[] = {EVP_sha1(),   EVP_sha224(), EVP_sha256(),   EVP_sha384(),
                                     EVP_sha512(), EVP_md5(),    EVP_sha3_256(), EVP_sha512_256()};
    const EVP_MD* digest = digests[head & 7];
    std::string key = in.bytes(in.byte());
    const std::string data = in.rest();
    key.reserve(1);  // an empty key still has an address
    std::vector<unsigned char> ours(EVP_MAX_MD_SIZE), theirs(EVP_MAX_MD_SIZE);
    unsigned int oursLength = 0, theirsLength = 0;
    const int a = pkcs12::hmac(digest, bytesOf(key), key.size(), bytesOf(data), data.size(), ours.data(), oursLength);
    const bool b = HMAC(digest, key.data(), static_cast<int>(key.size()), bytesOf(data), data.size(), theirs.data(),
                        &theirsLength) != nullptr;
    ERR_clear_error();
    const int nid = EVP_MD_get_type(digest);
    const bool covered =
        nid == NID_sha1 || nid == NID_sha224 || nid == NID_sha256 || nid == NID_sha384 || nid == NID_sha512;
    FUZZ_CHECK(a == (covered ? 1 : -1), std::string(EVP_MD_get0_name(digest)) + ": not as covered");
    if (a != 1) return;
    FUZZ_CHECK(b, "libcrypto's HMAC failed");
    ours.resize(oursLength);
    theirs.resize(theirsLength);
    FUZZ_CHECK(ours == theirs, std::string(EVP_MD_get0_name(digest)) + ": MACs differ\nours:   " + asHex(ours) +
                                   "\ntheirs: " + asHex(theirs));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool legacy = fixtures::loadLegacyAlgorithms();  // RC2 and RC4 for the reference
    (void)legacy;
    pwfuzz::Input in(data, size);
    const uint8_t head = in.byte();
    if (head & 0x80)
        hmac(in, head);
    else
        cipher(in, head);
    return 0;
}
