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
#include <utility>
#include <vector>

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

// One derivation's iterations, a step at a time, so that several
// derivations can take turns: a chain of compressions waits on its own last
// one, and the processor runs another chain's meanwhile.
class Lane {
public:
    virtual ~Lane() = default;
    // One iteration; false once the whole output is written.
    virtual bool step() = 0;
};

// RFC 7292 B.2, in the steps of libcrypto's PKCS12KDF: D the ID repeated to
// a block, I the salt and the password each repeated to whole blocks, each
// output block the count-fold hash of D || I, and I stepped by that block
// between them.
template <class H>
class Pkcs12Lane final : public Lane {
public:
    static constexpr size_t v = H::kBlock;
    static constexpr size_t u = H::kSize;

    // False: no room for I.
    bool start(const unsigned char* password, size_t passwordLength, const unsigned char* salt, size_t saltLength,
               int id, int iterations, unsigned char* out, size_t length) {
        const size_t saltBlocks = (saltLength + v - 1) / v * v;
        const size_t passwordBlocks = (passwordLength + v - 1) / v * v;
        i_.length = saltBlocks + passwordBlocks;
        if (i_.length > 0) {
            i_.bytes = static_cast<unsigned char*>(OPENSSL_malloc(i_.length));
            if (i_.bytes == nullptr) return false;
        }
        for (size_t k = 0; k < saltBlocks; ++k) i_.bytes[k] = salt[k % saltLength];
        for (size_t k = 0; k < passwordBlocks; ++k) i_.bytes[saltBlocks + k] = password[k % passwordLength];
        std::memset(d_, id, v);
        H::init(initial_);
        iterations_ = iterations;
        out_ = out;
        length_ = length;
        firstHash();
        return true;
    }
    ~Pkcs12Lane() override { wipe(c_); }

    bool step() override {
        if (n_ < iterations_) {
            H::copyState(c_, initial_);
            H::transform(c_, a_.bytes);
            H::digest(c_, a_.bytes);
            if (++n_ < iterations_) return true;
        }
        std::memcpy(out_, a_.bytes, std::min(length_, u));
        if (u >= length_) return false;
        length_ -= u;
        out_ += u;
        unsigned char b[v];
        for (size_t k = 0; k < v; ++k) b[k] = a_.bytes[k % u];
        for (size_t j = 0; j < i_.length; j += v) {
            unsigned int carry = 1;
            for (size_t k = v; k > 0;) {
                --k;
                carry += i_.bytes[j + k] + b[k];
                i_.bytes[j + k] = static_cast<unsigned char>(carry);
                carry >>= 8;
            }
        }
        wipe(b);
        firstHash();
        return true;
    }

private:
    void firstHash() {
        c_ = initial_;
        H::update(c_, d_, v);
        H::update(c_, i_.bytes, i_.length);
        H::final(c_, a_.bytes);
        n_ = 1;
    }

    ClearedBytes i_;
    unsigned char d_[v];
    typename H::Context initial_, c_;
    DigestBlock<H> a_{u};  // A, as the message of the next iteration
    int iterations_ = 1, n_ = 1;
    unsigned char* out_ = nullptr;
    size_t length_ = 0;
};

// HMAC's inner and outer states after the padded key, computed once.
template <class H>
struct HmacKey {
    typename H::Context inner, outer;
    void set(const unsigned char* key, size_t keyLength) {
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
};

// RFC 8018 5.2: each output block the XOR of the count's HMACs, the first
// of the salt and the block's number, each next of the one before. After
// the first, an HMAC is two compressions of one block each.
template <class H>
class Pbkdf2Lane final : public Lane {
public:
    static constexpr size_t u = H::kSize;

    void start(const unsigned char* password, size_t passwordLength, const unsigned char* salt, size_t saltLength,
               int iterations, unsigned char* out, size_t length) {
        key_.set(password, passwordLength);
        salt_ = salt;
        saltLength_ = saltLength;
        iterations_ = iterations;
        out_ = out;
        length_ = length;
        firstHmac();
    }
    ~Pbkdf2Lane() override { wipe(c_, t_); }

    bool step() override {
        if (n_ < iterations_) {
            if (!outerNext_) {
                H::copyState(c_, key_.inner);
                H::transform(c_, inner_.bytes);
                H::digest(c_, outer_.bytes);
                outerNext_ = true;
                return true;
            }
            outerNext_ = false;
            H::copyState(c_, key_.outer);
            H::transform(c_, outer_.bytes);
            H::digest(c_, inner_.bytes);
            for (size_t k = 0; k < u; ++k) t_[k] ^= inner_.bytes[k];
            if (++n_ < iterations_) return true;
        }
        const size_t taken = std::min(length_, u);
        std::memcpy(out_, t_, taken);
        out_ += taken;
        length_ -= taken;
        if (length_ == 0) return false;
        ++block_;
        firstHmac();
        return true;
    }

private:
    void firstHmac() {
        unsigned char number[4];
        put32(number, block_);
        c_ = key_.inner;
        H::update(c_, salt_, saltLength_);
        H::update(c_, number, sizeof number);
        H::final(c_, outer_.bytes);
        c_ = key_.outer;
        H::update(c_, outer_.bytes, u);
        H::final(c_, inner_.bytes);
        std::memcpy(t_, inner_.bytes, u);
        n_ = 1;
    }

    HmacKey<H> key_;
    // The message of the next inner and outer compression.
    DigestBlock<H> inner_{H::kBlock + u}, outer_{H::kBlock + u};
    typename H::Context c_;
    unsigned char t_[u];
    const unsigned char* salt_ = nullptr;
    size_t saltLength_ = 0;
    int iterations_ = 1, n_ = 1;
    bool outerNext_ = false;
    uint32_t block_ = 1;
    unsigned char* out_ = nullptr;
    size_t length_ = 0;
};

template <class H>
std::unique_ptr<Lane> laneAs(const Derivation& d, const unsigned char* password, size_t passwordLength) {
    const size_t saltLength = static_cast<size_t>(d.saltLength);
    const size_t length = static_cast<size_t>(d.length);
    if (d.kind == Derivation::Kind::Pkcs12) {
        auto lane = std::make_unique<Pkcs12Lane<H>>();
        if (!lane->start(password, passwordLength, d.salt, saltLength, d.id, d.iterations, d.out, length))
            return nullptr;
        return lane;
    }
    auto lane = std::make_unique<Pbkdf2Lane<H>>();
    lane->start(password, passwordLength, d.salt, saltLength, d.iterations, d.out, length);
    return lane;
}

template <class H>
int hmacAs(const unsigned char* key, size_t keyLength, const unsigned char* data, size_t length, unsigned char* out,
           unsigned int& outLength) {
    HmacKey<H> k;
    k.set(key, keyLength);
    unsigned char inner[H::kSize];
    H::update(k.inner, data, length);
    H::final(k.inner, inner);
    H::update(k.outer, inner, sizeof inner);
    H::final(k.outer, out);
    wipe(inner);
    outLength = H::kSize;
    return 1;
}

// The derivation as libcrypto computes it.
int library(const Derivation& d) {
    if (d.kind == Derivation::Kind::Pkcs12)
        return PKCS12_key_gen_utf8(d.password, d.passwordLength, const_cast<unsigned char*>(d.salt), d.saltLength,
                                   d.id, d.iterations, d.length, d.out, d.digest);
    return PKCS5_PBKDF2_HMAC(d.password, d.passwordLength, d.salt, d.saltLength, d.iterations, d.digest, d.length,
                             d.out);
}

// The derivation started on a lane, or null where libcrypto's own function
// is to compute it: another digest, arguments out of the plain range.
std::unique_ptr<Lane> laneOf(const Derivation& d) {
    if (d.iterations < 1 || d.length < 1 || d.saltLength < 0 || (d.salt == nullptr && d.saltLength > 0) ||
        d.passwordLength < -1 || d.out == nullptr || d.digest == nullptr)
        return nullptr;
    const int nid = EVP_MD_get_type(d.digest);
    if (nid != NID_sha1 && nid != NID_sha224 && nid != NID_sha256 && nid != NID_sha384 && nid != NID_sha512)
        return nullptr;
    ClearedBytes bmp;
    const unsigned char* password = nullptr;
    size_t passwordLength = 0;
    if (d.kind == Derivation::Kind::Pkcs12) {
        // The BMPString exactly as libcrypto makes it (its fallback for
        // bytes that are not UTF-8 included), the two zero bytes at its end;
        // none for a null password.
        if (d.password != nullptr) {
            int bmpLength = 0;
            if (!OPENSSL_utf82uni(d.password, d.passwordLength, &bmp.bytes, &bmpLength)) return nullptr;
            bmp.length = static_cast<size_t>(bmpLength);
        }
        // With neither password nor salt libcrypto has nothing to allocate
        // for I, and fails.
        if (bmp.length == 0 && d.saltLength == 0) return nullptr;
        password = bmp.bytes;
        passwordLength = bmp.length;
    } else {
        // As libcrypto: no password is an empty one, -1 a zero-terminated one.
        password = reinterpret_cast<const unsigned char*>(d.password ? d.password : "");
        passwordLength = d.password == nullptr         ? 0
                         : d.passwordLength == -1 ? std::strlen(d.password)
                                                  : static_cast<size_t>(d.passwordLength);
    }
    switch (nid) {
        case NID_sha1:
            return laneAs<Sha1>(d, password, passwordLength);
        case NID_sha224:
            return laneAs<Sha224>(d, password, passwordLength);
        case NID_sha256:
            return laneAs<Sha256>(d, password, passwordLength);
        case NID_sha384:
            return laneAs<Sha384>(d, password, passwordLength);
        default:
            return laneAs<Sha512>(d, password, passwordLength);
    }
}

}  // namespace

void deriveAll(Derivation* derivations, size_t count) {
    std::vector<std::unique_ptr<Lane>> lanes;
    lanes.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        Derivation& d = derivations[k];
        std::unique_ptr<Lane> lane = laneOf(d);
        if (lane) {
            d.result = 1;
            lanes.push_back(std::move(lane));
        } else {
            d.result = library(d);
        }
    }
    // In turns, one iteration each; a lane that is done leaves the turn.
    size_t active = lanes.size();
    while (active > 0) {
        for (size_t k = 0; k < active;) {
            if (lanes[k]->step()) {
                ++k;
            } else {
                std::swap(lanes[k], lanes[active - 1]);
                --active;
            }
        }
    }
}

int keyGenUtf8(const char* password, int passwordLength, const unsigned char* salt, int saltLength, int id,
               int iterations, int length, unsigned char* out, const EVP_MD* digest) {
    Derivation d{Derivation::Kind::Pkcs12, password, passwordLength, salt, saltLength, id, iterations, digest,
                 length, out};
    deriveAll(&d, 1);
    return d.result;
}

int pbkdf2Hmac(const char* password, int passwordLength, const unsigned char* salt, int saltLength, int iterations,
               const EVP_MD* digest, int length, unsigned char* out) {
    Derivation d{Derivation::Kind::Pbkdf2, password, passwordLength, salt, saltLength, 0, iterations, digest,
                 length, out};
    deriveAll(&d, 1);
    return d.result;
}

int hmac(const EVP_MD* digest, const unsigned char* key, size_t keyLength, const unsigned char* data, size_t length,
         unsigned char* out, unsigned int& outLength) {
    if (digest == nullptr || key == nullptr || (data == nullptr && length > 0)) return -1;
    switch (EVP_MD_get_type(digest)) {
        case NID_sha1:
            return hmacAs<Sha1>(key, keyLength, data, length, out, outLength);
        case NID_sha224:
            return hmacAs<Sha224>(key, keyLength, data, length, out, outLength);
        case NID_sha256:
            return hmacAs<Sha256>(key, keyLength, data, length, out, outLength);
        case NID_sha384:
            return hmacAs<Sha384>(key, keyLength, data, length, out, outLength);
        case NID_sha512:
            return hmacAs<Sha512>(key, keyLength, data, length, out, outLength);
        default:
            return -1;
    }
}

}  // namespace pkcs12
