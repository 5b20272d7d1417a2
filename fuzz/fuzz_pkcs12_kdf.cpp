// The derivations of Pkcs12Kdf.cpp against libcrypto's PKCS12_key_gen_utf8
// and PKCS5_PBKDF2_HMAC: result and output must be the same bytes.
//
// Input: a byte choosing the kind (bit 0: PKCS#12 KDF or PBKDF2), the
// digest (bits 1-3: SHA-1, -224, -256, -384, -512, and MD5 and SHA3-256,
// which go to libcrypto, and one more) and whether a second PKCS#12
// derivation (the next ID, the length of the count's low byte) runs in
// turns with it (bit 4), a byte for the PKCS#12 ID, two for
// the count (kept to 1..2100, so that a run stays fast), one for the output
// length (1..100), one for the salt length (0..64), one for the password's
// form (bits 0-1: null, zero-terminated, its length given, a negative
// length), then the salt and the password's bytes.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include <vector>

#include "FuzzSupport.h"
#include "Pkcs12Kdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::Input in(data, size);
    const uint8_t head = in.byte();
    const bool pkcs12Kdf = (head & 1) == 0;
    const EVP_MD* const digests[] = {EVP_sha1(),   EVP_sha224(), EVP_sha256(),   EVP_sha384(),
                                     EVP_sha512(), EVP_md5(),    EVP_sha3_256(), EVP_sha512_256()};
    const EVP_MD* digest = digests[(head >> 1) & 7];
    const int id = static_cast<int8_t>(in.byte());
    const int count = 1 + in.u16() % 2100;
    const int length = 1 + in.byte() % 100;
    const size_t saltLength = in.byte() % 65;
    const uint8_t form = in.byte() & 3;
    const std::string salt = in.bytes(saltLength);
    const std::string password = in.rest();
    const char* p = form == 0 ? nullptr : password.c_str();
    const int pLength = form == 1 ? -1 : form == 2 ? static_cast<int>(password.size()) : form == 3 ? -2 : 0;
    const auto* s = reinterpret_cast<const unsigned char*>(salt.data());
    const int sLength = static_cast<int>(salt.size());

    std::vector<unsigned char> ours(static_cast<size_t>(length) + 1, 0xA5), theirs(ours);
    int a = 0, b = 0;
    const bool inTurns = (head & 0x10) != 0;
    const int secondLength = 1 + (count & 0x3F);
    std::vector<unsigned char> second(static_cast<size_t>(secondLength), 0), secondTheirs(second);
    int c = 0, d = 0;
    using Kind = pkcs12::Derivation::Kind;
    if (inTurns && form != 3) {
        pkcs12::Derivation both[] = {
            {pkcs12Kdf ? Kind::Pkcs12 : Kind::Pbkdf2, p, pLength, s, sLength, id, count, digest, length, ours.data()},
            {Kind::Pkcs12, p, pLength, s, sLength, id + 1, count, digest, secondLength, second.data()},
        };
        pkcs12::deriveAll(both, 2);
        a = both[0].result;
        c = both[1].result;
        b = pkcs12Kdf ? PKCS12_key_gen_utf8(p, pLength, const_cast<unsigned char*>(s), sLength, id, count, length,
                                            theirs.data(), digest)
                      : PKCS5_PBKDF2_HMAC(p, pLength, s, sLength, count, digest, length, theirs.data());
        d = PKCS12_key_gen_utf8(p, pLength, const_cast<unsigned char*>(s), sLength, id + 1, count, secondLength,
                                secondTheirs.data(), digest);
    } else if (pkcs12Kdf) {
        a = pkcs12::keyGenUtf8(p, pLength, s, sLength, id, count, length, ours.data(), digest);
        b = PKCS12_key_gen_utf8(p, pLength, const_cast<unsigned char*>(s), sLength, id, count, length, theirs.data(),
                                digest);
    } else if (form != 3) {
        // libcrypto's PBKDF2 reads a negative length as a size: not an input.
        a = pkcs12::pbkdf2Hmac(p, pLength, s, sLength, count, digest, length, ours.data());
        b = PKCS5_PBKDF2_HMAC(p, pLength, s, sLength, count, digest, length, theirs.data());
    }
    ERR_clear_error();
    const auto asHex = [](const std::vector<unsigned char>& v) {
        return pwfuzz::hex(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
    };
    const std::string what = pkcs12Kdf ? "PKCS#12 KDF" : "PBKDF2";
    FUZZ_CHECK(a == b, what + " results differ");
    FUZZ_CHECK(ours == theirs, what + " outputs differ\nours:   " + asHex(ours) + "\ntheirs: " + asHex(theirs));
    FUZZ_CHECK(c == d, "the PKCS#12 KDF in turns: results differ");
    FUZZ_CHECK(second == secondTheirs,
               "the PKCS#12 KDF in turns: outputs differ\nours:   " + asHex(second) + "\ntheirs: " + asHex(secondTheirs));
    return 0;
}
