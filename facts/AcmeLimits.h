// What the ACME commands take: the key kinds they make, and the sizes of the
// texts they are given. Header-only and free of libcrypto, so the plug-in
// and the command line read one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pwfacts {

enum class AcmeKeyAlgorithm { P256, P384, Rsa };

struct AcmeKeyKind {
    AcmeKeyAlgorithm algorithm;
    int32_t bits;  // RSA's modulus size; a curve's own size
};

// ACME servers take RSA keys of 2048 bits and more (RFC 8555 leaves the
// sizes to them; the public ones take 2048 to 4096); a larger key only
// slows every signature.
inline constexpr int32_t kAcmeMinRsaBits = 2048;
inline constexpr int32_t kAcmeMaxRsaBits = 8192;
inline constexpr int32_t kAcmeDefaultRsaBits = 2048;

// The inputs of one call: a request's payload (a finalize payload with an
// 8192-bit key's request is some 2.5 KB), the URL, nonce and account URL of
// its header, and the names of one order.
inline constexpr size_t kAcmeMaxPayloadBytes = 1 << 20;
inline constexpr size_t kAcmeMaxHeaderValueBytes = 8192;
inline constexpr size_t kAcmeMaxNames = 1000;

namespace acmedetail {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool sameLetters(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != word[i]) return false;
    return true;
}

}  // namespace acmedetail

// "" and "p256" (also "p-256", "ec"): P-256; "p384" (also "p-384"); "rsa"
// (kAcmeDefaultRsaBits) or "rsa:N"; letters in either case. Nothing for any
// other text, nor for an RSA size outside kAcmeMinRsaBits to kAcmeMaxRsaBits.
constexpr std::optional<AcmeKeyKind> acmeKeyKindFromText(std::string_view text) {
    using acmedetail::sameLetters;
    if (text.empty() || sameLetters(text, "p256") || sameLetters(text, "p-256") || sameLetters(text, "ec"))
        return AcmeKeyKind{AcmeKeyAlgorithm::P256, 256};
    if (sameLetters(text, "p384") || sameLetters(text, "p-384")) return AcmeKeyKind{AcmeKeyAlgorithm::P384, 384};
    if (sameLetters(text, "rsa")) return AcmeKeyKind{AcmeKeyAlgorithm::Rsa, kAcmeDefaultRsaBits};
    if (text.size() > 4 && sameLetters(text.substr(0, 4), "rsa:")) {
        const std::string_view digits = text.substr(4);
        if (digits.size() > 5) return std::nullopt;
        int32_t bits = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            bits = bits * 10 + (c - '0');
        }
        if (bits < kAcmeMinRsaBits || bits > kAcmeMaxRsaBits) return std::nullopt;
        return AcmeKeyKind{AcmeKeyAlgorithm::Rsa, bits};
    }
    return std::nullopt;
}

// RFC 8555's tokens (and its nonces) are base64url text without padding.
constexpr bool isBase64UrlText(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace pwfacts
