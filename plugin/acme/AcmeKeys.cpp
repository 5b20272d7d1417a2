/*
 * Describes a key for ACME: the JWS algorithm that fits it and its public half as JWK text.
 * jwsAlgorithm is the gate that jwkText asks first, so the code behind it handles only RSA keys of
 * sufficient size and the two accepted curves. numberBytes turns libcrypto's numbers into
 * big-endian bytes, which base64Url makes into text.
 */
#include "AcmeKeys.h"

#include <climits>
#include <vector>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include "AcmeLimits.h"

namespace {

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
        // BN_bn2binpad fills up with leading zeros and fails when the number needs more than width
        // bytes.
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
    // EVP_EncodeBlock counts in int, so input whose encoding could pass INT_MAX is refused.
    if (bytes.size() > INT_MAX / 4 * 3 - 3) return {};
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // writes: 32 bytes need 4 * 11 + 1 = 45. Of the 44 characters of text, 43 remain without the
    // '='.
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
        // n and e are borrowed from the key and must not be freed here.
        RSA_get0_key(EVP_PKEY_get0_RSA(key), &n, &e, nullptr);
        if (!n || !e) return {};
        // The usual exponent 65537 is the bytes 01 00 01 and becomes "AQAB"; a leading zero byte
        // would change the thumbprint.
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
    // 256 / 8 = 32 and 384 / 8 = 48 bytes: a coordinate keeps its leading zeros, unlike the RSA
    // numbers.
    const int width = p256 ? 32 : 48;
    const std::string xs = numberBytes(x.get(), width);
    const std::string ys = numberBytes(y.get(), width);
    if (xs.empty() || ys.empty()) return {};
    return std::string(R"({"crv":")") + (p256 ? "P-256" : "P-384") + R"(","kty":"EC","x":")" + base64Url(xs) +
           R"(","y":")" + base64Url(ys) + R"("})";
}
