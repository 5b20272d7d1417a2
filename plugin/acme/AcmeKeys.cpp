#include "AcmeKeys.h"

#include <climits>
#include <vector>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "PemCapture.h"

namespace {

using EcKeyOwner = std::unique_ptr<EC_KEY, OpenSSLDeleter<EC_KEY_free>>;

int curveOf(const pwfacts::AcmeKeyKind& kind) {
    return kind.algorithm == pwfacts::AcmeKeyAlgorithm::P384 ? NID_secp384r1 : NID_X9_62_prime256v1;
}

// The curve of an EC key, or NID_undef.
int curveOf(EVP_PKEY* key) {
    const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(key);
    const EC_GROUP* group = ec ? EC_KEY_get0_group(ec) : nullptr;
    return group ? EC_GROUP_get_curve_name(group) : NID_undef;
}

// A number in exactly width bytes, or its minimal big-endian bytes (width 0).
std::string numberBytes(const BIGNUM* number, int width) {
    const int size = width > 0 ? width : BN_num_bytes(number);
    std::vector<unsigned char> out(static_cast<size_t>(size > 0 ? size : 1));
    if (width > 0) {
        if (BN_bn2binpad(number, out.data(), width) != width) return {};
    } else if (size == 0) {
        out[0] = 0;  // zero is one zero byte (RFC 7518 §6.3.1.2)
    } else {
        BN_bn2bin(number, out.data());
    }
    return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

}  // namespace

std::string base64Url(std::string_view bytes) {
    if (bytes.empty()) return {};
    if (bytes.size() > INT_MAX / 4 * 3 - 3) return {};
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written > 0 ? written : 0));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return out;
}

PkeyOwner makeAcmeKey(const pwfacts::AcmeKeyKind& kind) {
    PkeyOwner key(EVP_PKEY_new());
    if (!key) return nullptr;
    if (kind.algorithm == pwfacts::AcmeKeyAlgorithm::Rsa) {
        if (kind.bits < pwfacts::kAcmeMinRsaBits || kind.bits > pwfacts::kAcmeMaxRsaBits) return nullptr;
        BignumOwner exponent(BN_new());
        RsaOwner rsa(RSA_new());
        if (!exponent || !rsa || !BN_set_word(exponent.get(), RSA_F4) ||
            !RSA_generate_key_ex(rsa.get(), kind.bits, exponent.get(), nullptr) ||
            !EVP_PKEY_assign_RSA(key.get(), rsa.get()))
            return nullptr;
        rsa.release();
        return key;
    }
    // The 1.1 key functions: such a key is written out by the curve's own
    // encoders, without building one of OpenSSL 3.0's for each text.
    EcKeyOwner ec(EC_KEY_new_by_curve_name(curveOf(kind)));
    if (!ec) return nullptr;
    EC_KEY_set_asn1_flag(ec.get(), OPENSSL_EC_NAMED_CURVE);
    EC_KEY_set_conv_form(ec.get(), POINT_CONVERSION_UNCOMPRESSED);
    if (!EC_KEY_generate_key(ec.get()) || !EVP_PKEY_assign_EC_KEY(key.get(), ec.get())) return nullptr;
    ec.release();
    return key;
}

std::string acmePrivateKeyPem(EVP_PKEY* key) {
    if (EVP_PKEY_base_id(key) == EVP_PKEY_RSA) {
        const RsaOwner rsa(EVP_PKEY_get1_RSA(key));
        if (!rsa) return {};
        return pemText([&rsa](BIO* bio) {
            return PEM_write_bio_RSAPrivateKey(bio, rsa.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
    }
    return pemText([key](BIO* bio) { return PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

std::string_view jwsAlgorithm(EVP_PKEY* key) {
    switch (EVP_PKEY_base_id(key)) {
        case EVP_PKEY_RSA: return EVP_PKEY_bits(key) >= pwfacts::kAcmeMinRsaBits ? "RS256" : "";
        case EVP_PKEY_EC:
            switch (curveOf(key)) {
                case NID_X9_62_prime256v1: return "ES256";
                case NID_secp384r1: return "ES384";
                default: return "";
            }
        default: return "";
    }
}

std::string jwkText(EVP_PKEY* key) {
    if (jwsAlgorithm(key).empty()) return {};
    if (EVP_PKEY_base_id(key) == EVP_PKEY_RSA) {
        const BIGNUM* n = nullptr;
        const BIGNUM* e = nullptr;
        RSA_get0_key(EVP_PKEY_get0_RSA(key), &n, &e, nullptr);
        if (!n || !e) return {};
        return R"({"e":")" + base64Url(numberBytes(e, 0)) + R"(","kty":"RSA","n":")" + base64Url(numberBytes(n, 0)) +
               R"("})";
    }
    const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(key);
    const EC_GROUP* group = EC_KEY_get0_group(ec);
    const EC_POINT* point = EC_KEY_get0_public_key(ec);
    BignumOwner x(BN_new());
    BignumOwner y(BN_new());
    if (!point || !x || !y || !EC_POINT_get_affine_coordinates(group, point, x.get(), y.get(), nullptr)) return {};
    const bool p256 = curveOf(key) == NID_X9_62_prime256v1;
    const int width = p256 ? 32 : 48;
    const std::string xs = numberBytes(x.get(), width);
    const std::string ys = numberBytes(y.get(), width);
    if (xs.empty() || ys.empty()) return {};
    return std::string(R"({"crv":")") + (p256 ? "P-256" : "P-384") + R"(","kty":"EC","x":")" + base64Url(xs) +
           R"(","y":")" + base64Url(ys) + R"("})";
}
