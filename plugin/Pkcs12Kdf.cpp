// The block functions (SHA1_Transform and the others) and the SHA contexts
// are deprecated in OpenSSL 3.0, and still its own code: they are what runs
// the iterations here.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "Pkcs12Kdf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/sha.h>

namespace pkcs12 {
namespace {

// Big-endian stores of the state's words. Written byte by byte they cost
// a fifth of a PBKDF2-HMAC-SHA-256 iteration here.
void put32(unsigned char* p, uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap32(word);
    std::memcpy(p, &word, sizeof word);
#else
    for (int i = 3; i >= 0; --i, word >>= 8) p[i] = static_cast<unsigned char>(word);
#endif
}
void put64(unsigned char* p, uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
    std::memcpy(p, &word, sizeof word);
#else
    for (int i = 7; i >= 0; --i, word >>= 8) p[i] = static_cast<unsigned char>(word);
#endif
}

// One hash as the derivations use it: libcrypto's context, its update and
// final for whole messages, its block function for the one-block messages
// of the iterations, and the state read out as the digest the final would
// give (the words in big-endian order, as many as the digest holds).
struct Sha1 {
    using Context = SHA_CTX;
    static constexpr size_t kBlock = SHA_CBLOCK;
    static constexpr size_t kSize = SHA_DIGEST_LENGTH;
    static constexpr size_t kLengthField = 8;
    static void init(Context& c) { SHA1_Init(&c); }
    static void update(Context& c, const void* data, size_t length) { SHA1_Update(&c, data, length); }
    static void final(Context& c, unsigned char* out) { SHA1_Final(out, &c); }
    static void transform(Context& c, const unsigned char* block) { SHA1_Transform(&c, block); }
    static void copyState(Context& to, const Context& from) {
        to.h0 = from.h0;
        to.h1 = from.h1;
        to.h2 = from.h2;
        to.h3 = from.h3;
        to.h4 = from.h4;
    }
    static void digest(const Context& c, unsigned char* out) {
        put32(out, c.h0);
        put32(out + 4, c.h1);
        put32(out + 8, c.h2);
        put32(out + 12, c.h3);
        put32(out + 16, c.h4);
    }
};

// SHA-224 and SHA-256: one context and block function, the initial state
// and the digest's length set by the init function.
template <int (*Init)(SHA256_CTX*), size_t Size>
struct Sha256Family {
    using Context = SHA256_CTX;
    static constexpr size_t kBlock = SHA256_CBLOCK;
    static constexpr size_t kSize = Size;
    static constexpr size_t kLengthField = 8;
    static void init(Context& c) { Init(&c); }
    static void update(Context& c, const void* data, size_t length) { SHA256_Update(&c, data, length); }
    static void final(Context& c, unsigned char* out) { SHA256_Final(out, &c); }
    static void transform(Context& c, const unsigned char* block) { SHA256_Transform(&c, block); }
    static void copyState(Context& to, const Context& from) { std::memcpy(to.h, from.h, sizeof to.h); }
    static void digest(const Context& c, unsigned char* out) {
        for (size_t i = 0; i < Size / 4; ++i) put32(out + 4 * i, c.h[i]);
    }
};
using Sha224 = Sha256Family<SHA224_Init, SHA224_DIGEST_LENGTH>;
using Sha256 = Sha256Family<SHA256_Init, SHA256_DIGEST_LENGTH>;

// SHA-384 and SHA-512 likewise.
template <int (*Init)(SHA512_CTX*), size_t Size>
struct Sha512Family {
    using Context = SHA512_CTX;
    static constexpr size_t kBlock = SHA512_CBLOCK;
    static constexpr size_t kSize = Size;
    static constexpr size_t kLengthField = 16;
    static void init(Context& c) { Init(&c); }
    static void update(Context& c, const void* data, size_t length) { SHA512_Update(&c, data, length); }
    static void final(Context& c, unsigned char* out) { SHA512_Final(out, &c); }
    static void transform(Context& c, const unsigned char* block) { SHA512_Transform(&c, block); }
    static void copyState(Context& to, const Context& from) { std::memcpy(to.h, from.h, sizeof to.h); }
    static void digest(const Context& c, unsigned char* out) {
        for (size_t i = 0; i < Size / 8; ++i) put64(out + 8 * i, static_cast<uint64_t>(c.h[i]));
    }
};
using Sha384 = Sha512Family<SHA384_Init, SHA384_DIGEST_LENGTH>;
using Sha512 = Sha512Family<SHA512_Init, SHA512_DIGEST_LENGTH>;

template <class... T>
void wipe(T&... objects) {
    (OPENSSL_cleanse(&objects, sizeof objects), ...);
}

// The last block of a message whose final kSize bytes are a digest and
// which is totalLength bytes long in all: the digest goes in front, the
// padding of the hash after it is written once.
template <class H>
struct DigestBlock {
    unsigned char bytes[H::kBlock];
    explicit DigestBlock(uint64_t totalLength) {
        static_assert(H::kSize + 1 + H::kLengthField <= H::kBlock, "a digest and its padding fit one block");
        std::memset(bytes, 0, sizeof bytes);
        bytes[H::kSize] = 0x80;
        put64(bytes + H::kBlock - 8, totalLength * 8);
    }
    ~DigestBlock() { OPENSSL_cleanse(bytes, sizeof bytes); }
    DigestBlock(const DigestBlock&) = delete;
    DigestBlock& operator=(const DigestBlock&) = delete;
};

// Bytes that hold the password, wiped when given back.
struct ClearedBytes {
    unsigned char* bytes = nullptr;
    size_t length = 0;
    ClearedBytes() = default;
    ClearedBytes(const ClearedBytes&) = delete;
    ClearedBytes& operator=(const ClearedBytes&) = delete;
    ~ClearedBytes() { OPENSSL_clear_free(bytes, length); }
};

// RFC 7292 B.2, in the steps of libcrypto's PKCS12KDF: D the ID repeated to
// a block, I the salt and the password each repeated to whole blocks, each
// output block the count-fold hash of D || I, and I stepped by that block
// between them.
template <class H>
int pkcs12Kdf(const unsigned char* password, size_t passwordLength, const unsigned char* salt, size_t saltLength,
              int id, int iterations, unsigned char* out, size_t length) {
    constexpr size_t v = H::kBlock;
    constexpr size_t u = H::kSize;
    const size_t saltBlocks = (saltLength + v - 1) / v * v;
    const size_t passwordBlocks = (passwordLength + v - 1) / v * v;
    ClearedBytes i;
    i.length = saltBlocks + passwordBlocks;
    if (i.length > 0) {
        i.bytes = static_cast<unsigned char*>(OPENSSL_malloc(i.length));
        if (i.bytes == nullptr) return 0;
    }
    for (size_t k = 0; k < saltBlocks; ++k) i.bytes[k] = salt[k % saltLength];
    for (size_t k = 0; k < passwordBlocks; ++k) i.bytes[saltBlocks + k] = password[k % passwordLength];
    unsigned char d[v];
    std::memset(d, id, v);

    typename H::Context initial, c;
    H::init(initial);
    DigestBlock<H> a(u);  // A, as the message of the next iteration
    unsigned char b[v];
    for (;;) {
        c = initial;
        H::update(c, d, v);
        H::update(c, i.bytes, i.length);
        H::final(c, a.bytes);
        for (int n = 1; n < iterations; ++n) {
            H::copyState(c, initial);
            H::transform(c, a.bytes);
            H::digest(c, a.bytes);
        }
        std::memcpy(out, a.bytes, std::min(length, u));
        if (u >= length) break;
        length -= u;
        out += u;
        for (size_t k = 0; k < v; ++k) b[k] = a.bytes[k % u];
        for (size_t j = 0; j < i.length; j += v) {
            unsigned int carry = 1;
            for (size_t k = v; k > 0;) {
                --k;
                carry += i.bytes[j + k] + b[k];
                i.bytes[j + k] = static_cast<unsigned char>(carry);
                carry >>= 8;
            }
        }
    }
    wipe(c, b);
    return 1;
}

// HMAC's inner and outer states after the padded key, computed once.
template <class H>
struct HmacKey {
    typename H::Context inner, outer;
    HmacKey(const unsigned char* key, size_t keyLength) {
        unsigned char pad[H::kBlock] = {};
        if (keyLength > H::kBlock) {
            typename H::Context c;
            H::init(c);
            H::update(c, key, keyLength);
            H::final(c, pad);
            wipe(c);
        } else if (keyLength > 0) {
            std::memcpy(pad, key, keyLength);
        }
        for (unsigned char& byte : pad) byte ^= 0x36;
        H::init(inner);
        H::update(inner, pad, sizeof pad);
        for (unsigned char& byte : pad) byte ^= 0x36 ^ 0x5c;
        H::init(outer);
        H::update(outer, pad, sizeof pad);
        wipe(pad);
    }
    ~HmacKey() { wipe(inner, outer); }
    HmacKey(const HmacKey&) = delete;
    HmacKey& operator=(const HmacKey&) = delete;
};

// RFC 8018 5.2: each output block the XOR of the count's HMACs, the first
// of the salt and the block's number, each next of the one before. After
// the first, an HMAC is two compressions of one block each.
template <class H>
int pbkdf2(const unsigned char* password, size_t passwordLength, const unsigned char* salt, size_t saltLength,
           int iterations, unsigned char* out, size_t length) {
    constexpr size_t u = H::kSize;
    const HmacKey<H> key(password, passwordLength);
    DigestBlock<H> inner(H::kBlock + u), outer(H::kBlock + u);
    typename H::Context c;
    unsigned char t[u];
    for (uint32_t block = 1; length > 0; ++block) {
        unsigned char number[4];
        put32(number, block);
        c = key.inner;
        H::update(c, salt, saltLength);
        H::update(c, number, sizeof number);
        H::final(c, outer.bytes);
        c = key.outer;
        H::update(c, outer.bytes, u);
        H::final(c, inner.bytes);
        std::memcpy(t, inner.bytes, u);
        for (int n = 1; n < iterations; ++n) {
            H::copyState(c, key.inner);
            H::transform(c, inner.bytes);
            H::digest(c, outer.bytes);
            H::copyState(c, key.outer);
            H::transform(c, outer.bytes);
            H::digest(c, inner.bytes);
            for (size_t k = 0; k < u; ++k) t[k] ^= inner.bytes[k];
        }
        const size_t taken = std::min(length, u);
        std::memcpy(out, t, taken);
        out += taken;
        length -= taken;
    }
    wipe(c, t);
    return 1;
}

}  // namespace

int keyGenUtf8(const char* password, int passwordLength, const unsigned char* salt, int saltLength, int id,
               int iterations, int length, unsigned char* out, const EVP_MD* digest) {
    auto library = [&] {
        return PKCS12_key_gen_utf8(password, passwordLength, const_cast<unsigned char*>(salt), saltLength, id,
                                   iterations, length, out, digest);
    };
    const int nid = digest ? EVP_MD_get_type(digest) : NID_undef;
    if (iterations < 1 || length < 1 || saltLength < 0 || (salt == nullptr && saltLength > 0) ||
        passwordLength < -1 || out == nullptr)
        return library();
    // The BMPString exactly as libcrypto makes it (its fallback for bytes
    // that are not UTF-8 included), the two zero bytes at its end.
    ClearedBytes bmp;
    if (password != nullptr) {
        int bmpLength = 0;
        if (!OPENSSL_utf82uni(password, passwordLength, &bmp.bytes, &bmpLength)) return library();
        bmp.length = static_cast<size_t>(bmpLength);
    }
    // With neither password nor salt libcrypto has nothing to allocate for
    // I, and fails.
    if (bmp.length == 0 && saltLength == 0) return library();
    const size_t n = static_cast<size_t>(length);
    const size_t s = static_cast<size_t>(saltLength);
    switch (nid) {
        case NID_sha1:
            return pkcs12Kdf<Sha1>(bmp.bytes, bmp.length, salt, s, id, iterations, out, n);
        case NID_sha224:
            return pkcs12Kdf<Sha224>(bmp.bytes, bmp.length, salt, s, id, iterations, out, n);
        case NID_sha256:
            return pkcs12Kdf<Sha256>(bmp.bytes, bmp.length, salt, s, id, iterations, out, n);
        case NID_sha384:
            return pkcs12Kdf<Sha384>(bmp.bytes, bmp.length, salt, s, id, iterations, out, n);
        case NID_sha512:
            return pkcs12Kdf<Sha512>(bmp.bytes, bmp.length, salt, s, id, iterations, out, n);
        default:
            return library();
    }
}

int pbkdf2Hmac(const char* password, int passwordLength, const unsigned char* salt, int saltLength, int iterations,
               const EVP_MD* digest, int length, unsigned char* out) {
    auto library = [&] {
        return PKCS5_PBKDF2_HMAC(password, passwordLength, salt, saltLength, iterations, digest, length, out);
    };
    const int nid = digest ? EVP_MD_get_type(digest) : NID_undef;
    if (iterations < 1 || length < 1 || saltLength < 0 || (salt == nullptr && saltLength > 0) ||
        passwordLength < -1 || out == nullptr)
        return library();
    // As libcrypto: no password is an empty one, -1 a zero-terminated one.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(password ? password : "");
    const size_t pLength = password == nullptr       ? 0
                           : passwordLength == -1 ? std::strlen(password)
                                                  : static_cast<size_t>(passwordLength);
    const size_t n = static_cast<size_t>(length);
    const size_t s = static_cast<size_t>(saltLength);
    switch (nid) {
        case NID_sha1:
            return pbkdf2<Sha1>(p, pLength, salt, s, iterations, out, n);
        case NID_sha224:
            return pbkdf2<Sha224>(p, pLength, salt, s, iterations, out, n);
        case NID_sha256:
            return pbkdf2<Sha256>(p, pLength, salt, s, iterations, out, n);
        case NID_sha384:
            return pbkdf2<Sha384>(p, pLength, salt, s, iterations, out, n);
        case NID_sha512:
            return pbkdf2<Sha512>(p, pLength, salt, s, iterations, out, n);
        default:
            return library();
    }
}

}  // namespace pkcs12
