/*
 * Writes the signed body of an ACME request. flattenedJws builds the protected header, encodes
 * header and payload in base64url and has jwsSignature sign the two joined by a dot. The algorithm
 * jwsAlgorithm names decides the header's "alg", the digest and the signature's width, so the
 * three agree.
 */
#include "Jws.h"

#include <cstdio>
#include <vector>

#include <openssl/ec.h>
#include <openssl/ecdsa.h>

#include "AcmeKeys.h"
#include "Certificates.h"

namespace {

using EcdsaSignatureOwner = std::unique_ptr<ECDSA_SIG, OpenSSLDeleter<ECDSA_SIG_free>>;

}  // namespace

std::string jwsSignature(EVP_PKEY* key, std::string_view input) {
    const std::string_view algorithm = jwsAlgorithm(key);
    if (algorithm.empty()) return {};
    const EVP_MD* digest = algorithm == "ES384" ? EVP_sha384() : EVP_sha256();
    DigestContextOwner context(EVP_MD_CTX_new());
    size_t length = 0;
    // The first EVP_DigestSign has no buffer and gives only the largest size the signature can
    // take; the second one signs and sets the real length.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, digest, nullptr, key) <= 0 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()),
                       input.size()) <= 0)
        return {};
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(input.data()),
                       input.size()) <= 0)
        return {};
    // DER integers drop leading zeros, so an ECDSA signature is often shorter than the size
    // announced.
    signature.resize(length);
    if (algorithm == "RS256") return std::string(signature.begin(), signature.end());

    // d2i_ECDSA_SIG advances the pointer it reads through, hence a variable of its own.
    const unsigned char* p = signature.data();
    const EcdsaSignatureOwner parsed(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature.size())));
    if (!parsed) return {};
    const int width = algorithm == "ES384" ? 48 : 32;
    std::string raw(static_cast<size_t>(2 * width), '\0');
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    // On P-256, r fills bytes 0 to 31 and s bytes 32 to 63. Without the padding a short r would
    // shift s, and the verifier would split the two in the wrong place.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(parsed.get()), out, width) != width ||
        BN_bn2binpad(ECDSA_SIG_get0_s(parsed.get()), out + width, width) != width)
        return {};
    return raw;
}

std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string flattenedJws(EVP_PKEY* key, const JwsRequest& request) {
    const std::string_view algorithm = jwsAlgorithm(key);
    if (algorithm.empty()) return {};
    std::string header = R"({"alg":")" + std::string(algorithm) + '"';
    if (request.kid.empty()) {
        const std::string jwk = jwkText(key);
        if (jwk.empty()) return {};
        header += R"(,"jwk":)" + jwk;
    } else {
        header += R"(,"kid":)" + jsonString(request.kid);
    }
    header += R"(,"nonce":)" + jsonString(request.nonce) + R"(,"url":)" + jsonString(request.url) + '}';
    // The encoded parts are kept and used both for signing and in the body, because the signature
    // holds only for exactly these characters.
    const std::string protectedPart = base64Url(header);
    const std::string payloadPart = base64Url(request.payload);
    const std::string signature = jwsSignature(key, protectedPart + '.' + payloadPart);
    if (signature.empty()) return {};
    return R"({"protected":")" + protectedPart + R"(","payload":")" + payloadPart + R"(","signature":")" +
           base64Url(signature) + R"("})";
}
