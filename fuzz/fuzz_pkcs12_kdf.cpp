// The derivations of Pkcs12Kdf.cpp against libcrypto's PKCS12_key_gen_utf8
// and PKCS5_PBKDF2_HMAC: result and output must be the same bytes, for one
// derivation alone and for two or three in lock step (deriveAll), each of
// its own kind, digest, count and length, so that chains end at different
// steps.
//
// Input: a byte whose value modulo 3 gives the number of derivations less
// one (bit 7: one derivation goes through keyGenUtf8 or pbkdf2Hmac instead
// of deriveAll); per derivation six bytes: kind and digest (bit 0: PKCS#12
// KDF or PBKDF2; bits 1-3: SHA-1, -224, -256, -384, -512, and MD5,
// SHA3-256 and SHA-512/256, which go to libcrypto), the PKCS#12 ID, the
// count in two bytes (kept to 1..2100, so that a run stays fast), the
// output length (1..100), the salt length (0..64); then one byte for the
// password's form (bits 0-1: null, zero-terminated, its length given, a
// negative length), then the salts in order and the password's bytes.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Pkcs12Kdf.h"

namespace {

struct Job {
    bool pkcs12Kdf;
    const EVP_MD* digest;
    int id, count, length;
    size_t saltLength;
    std::string salt;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwfuzz::Input in(data, size);
    const uint8_t head = in.byte();
    const size_t n = 1 + head % 3;
    const EVP_MD* const digests[] = {EVP_sha1(),   EVP_sha224(), EVP_sha256(),   EVP_sha384(),
                                     EVP_sha512(), EVP_md5(),    EVP_sha3_256(), EVP_sha512_256()};
    std::vector<Job> jobs(n);
    bool anyPbkdf2 = false;
    for (Job& j : jobs) {
        const uint8_t kind = in.byte();
        j.pkcs12Kdf = (kind & 1) == 0;
        j.digest = digests[(kind >> 1) & 7];
        j.id = static_cast<int8_t>(in.byte());
        j.count = 1 + in.u16() % 2100;
        j.length = 1 + in.byte() % 100;
        j.saltLength = in.byte() % 65;
        anyPbkdf2 = anyPbkdf2 || !j.pkcs12Kdf;
    }
    const uint8_t form = in.byte() & 3;
    // libcrypto's PBKDF2 reads a negative length as a size: not an input.
    if (form == 3 && anyPbkdf2) return 0;
    for (Job& j : jobs) j.salt = in.bytes(j.saltLength);
    const std::string password = in.rest();
    const char* p = form == 0 ? nullptr : password.c_str();
    const int pLength = form == 1 ? -1 : form == 2 ? static_cast<int>(password.size()) : form == 3 ? -2 : 0;
    const auto saltOf = [](const Job& j) { return reinterpret_cast<const unsigned char*>(j.salt.data()); };

    std::vector<std::vector<unsigned char>> ours(n), theirs(n);
    std::vector<pkcs12::Derivation> all;
    for (size_t k = 0; k < n; ++k) {
        const Job& j = jobs[k];
        ours[k].assign(static_cast<size_t>(j.length) + 1, 0xA5);
        theirs[k] = ours[k];
        using Kind = pkcs12::Derivation::Kind;
        all.push_back({j.pkcs12Kdf ? Kind::Pkcs12 : Kind::Pbkdf2, p, pLength, saltOf(j),
                       static_cast<int>(j.salt.size()), j.id, j.count, j.digest, j.length, ours[k].data()});
    }
    if (n == 1 && (head & 0x80) != 0) {
        const Job& j = jobs[0];
        all[0].result = j.pkcs12Kdf ? pkcs12::keyGenUtf8(p, pLength, saltOf(j), static_cast<int>(j.salt.size()), j.id,
                                                         j.count, j.length, ours[0].data(), j.digest)
                                    : pkcs12::pbkdf2Hmac(p, pLength, saltOf(j), static_cast<int>(j.salt.size()),
                                                         j.count, j.digest, j.length, ours[0].data());
    } else {
        pkcs12::deriveAll(all.data(), all.size());
    }
    for (size_t k = 0; k < n; ++k) {
        const Job& j = jobs[k];
        const int sLength = static_cast<int>(j.salt.size());
        const int want = j.pkcs12Kdf ? PKCS12_key_gen_utf8(p, pLength, const_cast<unsigned char*>(saltOf(j)), sLength,
                                                           j.id, j.count, j.length, theirs[k].data(), j.digest)
                                     : PKCS5_PBKDF2_HMAC(p, pLength, saltOf(j), sLength, j.count, j.digest, j.length,
                                                         theirs[k].data());
        const auto asHex = [](const std::vector<unsigned char>& v) {
            return pwfuzz::hex(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
        };
        const std::string what = std::string(j.pkcs12Kdf ? "PKCS#12 KDF" : "PBKDF2") + ", derivation " +
                                 std::to_string(k + 1) + " of " + std::to_string(n);
        FUZZ_CHECK(all[k].result == want, what + ": results differ");
        FUZZ_CHECK(ours[k] == theirs[k],
                   what + ": outputs differ\nours:   " + asHex(ours[k]) + "\ntheirs: " + asHex(theirs[k]));
    }
    ERR_clear_error();
    return 0;
}
