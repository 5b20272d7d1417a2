// The derivations of Pkcs12Kdf.cpp against libcrypto's PKCS12_key_gen_utf8
// and PKCS5_PBKDF2_HMAC, byte for byte, over the passwords, salts, counts
// and output lengths where a fault in the padding, the block stepping or the
// password's BMPString would show; and against published vectors, so that a
// fault shared with libcrypto's build would show as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include "Pkcs12Kdf.h"

namespace {

// Runs each derivation twice, once through the pkcs12 functions and once through libcrypto, and
// compares return codes and output buffers. The password table and the computed salts feed a
// fixture that runs once per digest; the plain tests after it use fixed keys, batches of
// derivations and odd arguments. In the fixture and the batches both buffers start with the same
// fill and are one byte longer than asked, so a stray write shows as well as a wrong key. The
// inputs are fixed, so a failing case can be run again as it was.
struct Password {
    const char* what;
    const char* bytes;  // null: no password at all
    int length;         // -1: zero-terminated
};

// The static string lives until the program ends, which passwords() relies on: its entries keep
// bare pointers into this text. At 300 characters it exceeds the 128-byte block of SHA-512 as it
// stands, and as a BMPString it takes 602 bytes with the terminator.
const std::string& longPassword() {
    static const std::string text = [] {
        std::string s;
        // The letters repeat every 26, which does not divide 64, so neighbouring hash blocks
        // differ: the second 64-byte block starts at 64 % 26 = 12, the letter m.
        for (int i = 0; i < 300; ++i) s += static_cast<char>('a' + i % 26);
        return s;
    }();
    return text;
}

// A null password and an empty one are separate cases because the PKCS#12 derivation tells them
// apart: null adds no bytes, while empty adds the two zero bytes that end a BMPString. The key
// symbol is U+1F511, which becomes the pair D83D DD11, so that password takes 12 bytes with its
// terminator. Where the length is given, it must match the literal; the entry with a zero byte
// would end after two letters if it were read with -1.
std::vector<Password> passwords() {
    return {
        {"none", nullptr, 0},
        {"empty", "", 0},
        {"empty, zero-terminated", "", -1},
        {"one letter", "p", 1},
        {"ascii, zero-terminated", "pellwick", -1},
        {"latin letters in UTF-8", "p\xC3\xA4ssw\xC3\xB6rd", -1},
        {"outside the BMP (a surrogate pair)", "key\xF0\x9F\x94\x91", -1},
        {"not UTF-8 (libcrypto's byte-wise fallback)", "caf\xE9", 4},
        {"a zero byte inside", "ab\0cd", 5},
        {"longer than any hash block", longPassword().c_str(), static_cast<int>(longPassword().size())},
        {"exactly one SHA-1 block", longPassword().c_str(), 64},
        {"exactly one SHA-512 block", longPassword().c_str(), 128},
    };
}

// The bytes depend only on their index, so a shorter salt is the beginning of a longer one. They
// start 5A, 7F (0x5A ^ 37), and at index 7 the product 259 overflows a byte and the cast keeps 59.
// Because 37 is odd, no byte value repeats within the first 256.
std::string salt(size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s += static_cast<char>(0x5A ^ (i * 37));
    return s;
}

// The pointer is borrowed from the string, so the string must outlive its use and not be changed
// or moved meanwhile.
const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

struct Digest {
    const char* name;
    // The getter is stored rather than its result, so the digest is asked for when a test runs and
    // not while the tests are being registered.
    const EVP_MD* (*md)();
};

class Pkcs12Kdf : public testing::TestWithParam<Digest> {
protected:
    const EVP_MD* md() const { return GetParam().md(); }

    // Makes four comparisons for one set of arguments: the PKCS#12 derivation under its three IDs,
    // then PBKDF2. The buffers are not refilled in between; as both sides should hold the same
    // bytes after each step, the next one again starts from equal contents.
    void expectSame(const Password& p, size_t saltLength, int count, int length) {
        SCOPED_TRACE(std::string(p.what) + ", salt " + std::to_string(saltLength) + ", count " +
                     std::to_string(count) + ", length " + std::to_string(length));
        const std::string s = salt(saltLength);
        // An empty salt is passed as a null pointer, so length 0 also tests that neither side
        // reads through it.
        const unsigned char* sp = saltLength ? bytesOf(s) : nullptr;
        // The copy gives both buffers the same fill, so bytes that neither side writes compare
        // equal. The extra last byte is the guard tested at the end: for length 20 it is index 20.
        std::vector<unsigned char> ours(static_cast<size_t>(length) + 1, 0xEE), theirs(ours);
        // The ID separates the uses of one password in PKCS#12: 1 for a key, 2 for an IV, 3 for a
        // MAC key. It is hashed in with the rest, so each gives other bytes.
        for (int id : {1, 2, 3}) {
            const int a = pkcs12::keyGenUtf8(p.bytes, p.length, sp, static_cast<int>(saltLength), id, count, length,
                                             ours.data(), md());
            const int b = PKCS12_key_gen_utf8(p.bytes, p.length, const_cast<unsigned char*>(sp),
                                              static_cast<int>(saltLength), id, count, length, theirs.data(), md());
            EXPECT_EQ(a, b) << "PKCS#12 KDF, ID " << id;
            EXPECT_EQ(ours, theirs) << "PKCS#12 KDF, ID " << id;
        }
        // PBKDF2 takes the password's bytes as they are: no BMPString.
        const int a = pkcs12::pbkdf2Hmac(p.bytes, p.length, sp, static_cast<int>(saltLength), count, md(), length,
                                         ours.data());
        const int b = PKCS5_PBKDF2_HMAC(p.bytes, p.length, sp, static_cast<int>(saltLength), count, md(), length,
                                        theirs.data());
        EXPECT_EQ(a, b) << "PBKDF2";
        EXPECT_EQ(ours, theirs) << "PBKDF2";
        // No step refills the buffers, so this one look covers the four derivations above. It also
        // catches an overrun that the comparison would miss if libcrypto's buffer had been changed
        // in the same way.
        EXPECT_EQ(ours.back(), 0xEE) << "written past the output";
    }
};

// Every password against the salts and lengths around the block sizes:
// the hashes' digests are 20 to 64 bytes, their blocks 64 and 128.
TEST_P(Pkcs12Kdf, SameAsLibcryptoAcrossPasswordsSaltsAndLengths) {
    // That makes 12 passwords by 6 salts by 11 lengths, 792 calls for each digest. The count stays
    // at 2, which is enough to enter the iteration after the first hash and keeps the whole grid
    // quick.
    for (const Password& p : passwords())
        for (size_t saltLength : {0, 1, 8, 20, 63, 64})
            for (int length : {1, 19, 20, 21, 28, 32, 33, 48, 64, 65, 100}) expectSame(p, saltLength, 2, length);
}

TEST_P(Pkcs12Kdf, SameAsLibcryptoAcrossCounts) {
    const Password p{"ascii", "pellwick", -1};
    // The lengths vary how many blocks the count is applied to: 100 bytes take five blocks of
    // SHA-1 but two of SHA-512, and 20 bytes are exactly one of SHA-1.
    for (int count : {1, 2, 3, 17, 1000, 2048, 2049})
        for (int length : {20, 32, 100}) expectSame(p, 8, count, length);
}

// The lambda's result becomes part of the test's name, where gtest accepts only letters, digits
// and underscores, hence SHA1 without a hyphen. The names must also differ from each other.
INSTANTIATE_TEST_SUITE_P(Digests, Pkcs12Kdf,
                         testing::Values(Digest{"SHA1", EVP_sha1}, Digest{"SHA224", EVP_sha224},
                                         Digest{"SHA256", EVP_sha256}, Digest{"SHA384", EVP_sha384},
                                         Digest{"SHA512", EVP_sha512}),
                         [](const testing::TestParamInfo<Digest>& info) { return std::string(info.param.name); });

// The high half of each byte comes first and leading zeros stay, so 0x0c gives 0c and the text is
// always twice as long as the input.
std::string hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// RFC 6070's PBKDF2-HMAC-SHA1 vectors (the 16,777,216-count one left out).
TEST(Pkcs12KdfVectors, Pbkdf2Sha1OfRfc6070) {
    struct Vector {
        // These are strings with a length, not C strings, because the last vector has zero bytes
        // inside its password and salt; the call below passes size() rather than -1.
        std::string password, salt;
        int count, length;
        const char* key;
    };
    // The lengths also cover cut blocks: 25 bytes are one SHA-1 block of 20 and 5 bytes of a
    // second, 16 bytes are part of the first.
    const Vector vectors[] = {
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Vector& v : vectors) {
        std::vector<unsigned char> key(static_cast<size_t>(v.length));
        ASSERT_EQ(pkcs12::pbkdf2Hmac(v.password.data(), static_cast<int>(v.password.size()), bytesOf(v.salt),
                                     static_cast<int>(v.salt.size()), v.count, EVP_sha1(), v.length, key.data()),
                  1);
        EXPECT_EQ(hex(key), v.key) << v.password << " / " << v.count;
    }
}

// Derivations in lock step, each as libcrypto computes it alone: one, two
// and three chains as containers ask for them (a modern container's MAC key
// and two PBKDF2 keys; a legacy one's MAC key, RC2 key and IV, triple-DES
// key of two blocks and IV), chains that end at different steps (other
// counts, outputs of several blocks, first steps of other lengths), mixed
// digests, and derivations that go to libcrypto among them.
TEST(Pkcs12KdfVectors, InLockStepEachAsAlone) {
    using Kind = pkcs12::Derivation::Kind;
    struct Job {
        Kind kind;
        const char* password;
        // The id matters to the PKCS#12 jobs alone; the PBKDF2 jobs carry 0 and their reference
        // call takes none.
        int id, count, length;
        const EVP_MD* (*md)();
    };
    const Kind P = Kind::Pkcs12, K = Kind::Pbkdf2;
    const struct Set {
        const char* what;
        std::vector<Job> jobs;
    } sets[] = {
        {"one PBKDF2 chain", {{K, "pellwick", 0, 2048, 32, EVP_sha256}}},
        {"one PKCS#12 chain of two blocks", {{P, "pellwick", 1, 2048, 24, EVP_sha1}}},
        {"key and IV", {{P, "pellwick", 1, 2048, 24, EVP_sha1}, {P, "pellwick", 2, 2048, 8, EVP_sha1}}},
        {"two chains, one ending first", {{K, "pellwick", 0, 2048, 32, EVP_sha256}, {P, "pellwick", 3, 7, 32, EVP_sha256}}},
        {"two chains of other digests", {{P, "", 3, 1000, 64, EVP_sha512}, {K, "p\xC3\xA4", 0, 999, 20, EVP_sha1}}},
        {"a modern container's three",
         {{P, "pellwick", 3, 2048, 32, EVP_sha256}, {K, "pellwick", 0, 2048, 32, EVP_sha256},
          {K, "pellwick", 0, 2048, 32, EVP_sha256}}},
        {"three of three digests, counts and lengths",
         {{K, "pellwick", 0, 3, 100, EVP_sha1}, {P, nullptr, 3, 1, 48, EVP_sha384}, {K, "", 0, 2049, 28, EVP_sha224}}},
        {"three, one of them libcrypto's",
         {{K, "pellwick", 0, 500, 32, EVP_sha256}, {K, "pellwick", 0, 5, 16, EVP_md5}, {P, "pellwick", 1, 501, 32, EVP_sha256}}},
        {"a legacy container's five",
         {{P, "pellwick", 3, 2048, 20, EVP_sha1}, {P, "pellwick", 1, 2048, 5, EVP_sha1}, {P, "pellwick", 2, 2048, 8, EVP_sha1},
          {P, "pellwick", 1, 2048, 24, EVP_sha1}, {P, "pellwick", 2, 2048, 8, EVP_sha1}}},
        {"eight of every kind and digest, two libcrypto's",
         {{P, "pellwick", 1, 2048, 24, EVP_sha1}, {P, "pellwick", 2, 2048, 8, EVP_sha1}, {P, nullptr, 3, 7, 64, EVP_sha512},
          {K, "pellwick", 0, 2048, 32, EVP_sha256}, {K, "", 0, 1, 100, EVP_sha384}, {P, "p\xC3\xA4", 1, 5, 33, EVP_sha224},
          {K, "pellwick", 0, 3, 20, EVP_md5}, {P, "pellwick", 1, 0, 20, EVP_sha1}}},
    };
    for (const Set& set : sets) {
        SCOPED_TRACE(set.what);
        const size_t n = set.jobs.size();
        // Sized before the loop and not resized after it, because each Derivation keeps raw
        // pointers to a salt and an output buffer. The list of derivations itself may grow, since
        // nothing points into it until deriveAll is called.
        std::vector<std::string> salts(n);
        std::vector<std::vector<unsigned char>> ours(n), theirs(n);
        std::vector<pkcs12::Derivation> all;
        for (size_t k = 0; k < n; ++k) {
            const Job& j = set.jobs[k];
            // Each job gets a salt one byte longer than the one before (8, 9, 10 and so on). Jobs
            // alike in everything else, such as the two PBKDF2 keys of the modern container, thus
            // have different keys, and swapped chains would show.
            salts[k] = salt(8 + k);
            ours[k].assign(static_cast<size_t>(j.length) + 1, 0xEE);
            theirs[k].assign(static_cast<size_t>(j.length) + 1, 0xEE);
            all.push_back({j.kind, j.password, -1, bytesOf(salts[k]), static_cast<int>(salts[k].size()), j.id, j.count,
                           j.md(), j.length, ours[k].data()});
        }
        pkcs12::deriveAll(all.data(), all.size());
        for (size_t k = 0; k < n; ++k) {
            const Job& j = set.jobs[k];
            SCOPED_TRACE(k);
            unsigned char* s = const_cast<unsigned char*>(bytesOf(salts[k]));
            const int saltLength = static_cast<int>(salts[k].size());
            // The reference is computed one job at a time, after the batch. Its return code is
            // compared too, so a job that libcrypto refuses must be reported as refused without
            // disturbing its neighbours.
            const int want = j.kind == Kind::Pkcs12
                                 ? PKCS12_key_gen_utf8(j.password, -1, s, saltLength, j.id, j.count, j.length,
                                                       theirs[k].data(), j.md())
                                 : PKCS5_PBKDF2_HMAC(j.password, -1, s, saltLength, j.count, j.md(), j.length,
                                                     theirs[k].data());
            EXPECT_EQ(all[k].result, want);
            EXPECT_EQ(ours[k], theirs[k]);
            EXPECT_EQ(ours[k].back(), 0xEE) << "written past the output";
        }
    }
}

// What libcrypto refuses or does not compute here goes to it unchanged:
// the same result, failure included.
TEST(Pkcs12KdfVectors, ArgumentsOutsideThePlainRangeGoToLibcrypto) {
    // As long as the largest length in the table, and compared in full, so that for the shorter
    // outputs a write beyond the length shows too.
    unsigned char ours[40] = {}, theirs[40] = {};
    const unsigned char s[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Odd {
        const char* what;
        const EVP_MD* md;
        int count, length;
    };
    for (const Odd& o : {Odd{"count 0", EVP_sha256(), 0, 32}, Odd{"negative count", EVP_sha256(), -3, 32},
                         Odd{"MD5", EVP_md5(), 5, 32}, Odd{"SHA-512/256", EVP_sha512_256(), 5, 40},
                         Odd{"SHA3-256", EVP_sha3_256(), 5, 40}, Odd{"no output", EVP_sha1(), 5, 0}}) {
        SCOPED_TRACE(o.what);
        // Both buffers are cleared for each case, since a refused call may leave the output alone
        // and the bytes of the case before would remain. Between the two derivations of one case
        // they are not cleared, as the comparison has just found them equal.
        std::fill(std::begin(ours), std::end(ours), 0);
        std::fill(std::begin(theirs), std::end(theirs), 0);
        EXPECT_EQ(pkcs12::keyGenUtf8("pw", -1, s, 8, 1, o.count, o.length, ours, o.md),
                  PKCS12_key_gen_utf8("pw", -1, const_cast<unsigned char*>(s), 8, 1, o.count, o.length, theirs, o.md));
        EXPECT_EQ(std::vector<unsigned char>(ours, ours + 40), std::vector<unsigned char>(theirs, theirs + 40));
        EXPECT_EQ(pkcs12::pbkdf2Hmac("pw", -1, s, 8, o.count, o.md, o.length, ours),
                  PKCS5_PBKDF2_HMAC("pw", -1, s, 8, o.count, o.md, o.length, theirs));
        EXPECT_EQ(std::vector<unsigned char>(ours, ours + 40), std::vector<unsigned char>(theirs, theirs + 40));
    }
}

}  // namespace
