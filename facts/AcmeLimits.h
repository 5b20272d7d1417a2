// What the ACME commands take: the key kinds they make, and the sizes of the
// texts they are given. Header-only and free of libcrypto, so the plug-in
// and the command line read one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "KeyKinds.h"

namespace pwfacts {

// ACME servers take RSA keys of 2048 bits and more (RFC 8555 leaves the
// sizes to them; the public ones take 2048 to 4096); a larger key only
// slows every signature.
inline constexpr int32_t kAcmeMinRsaBits = 2048;
inline constexpr int32_t kAcmeMaxRsaBits = 8192;
static_assert(kDefaultKeyBits >= kAcmeMinRsaBits && kDefaultKeyBits <= kAcmeMaxRsaBits, "\"rsa\" is an ACME key");

// The inputs of one call: a request's payload (a finalize payload with an
// 8192-bit key's request is some 2.5 KB), the URL, nonce and account URL of
// its header, and the names of one order.
inline constexpr size_t kAcmeMaxPayloadBytes = 1 << 20;
inline constexpr size_t kAcmeMaxHeaderValueBytes = 8192;
inline constexpr size_t kAcmeMaxNames = 1000;

// The key kinds of the keyed commands (keyKindFromText: "p256", "ec",
// "p384", "rsa", "rsa:N", letters in either case), and "" for P-256, the
// default; nothing for any other text, nor for an RSA size outside
// kAcmeMinRsaBits to kAcmeMaxRsaBits.
constexpr std::optional<KeyKind> acmeKeyKindFromText(std::string_view text) {
    if (text.empty()) return KeyKind{KeyAlgorithm::P256, 256};
    const std::optional<KeyKind> kind = keyKindFromText(text);
    if (kind && kind->algorithm == KeyAlgorithm::Rsa && (kind->bits < kAcmeMinRsaBits || kind->bits > kAcmeMaxRsaBits))
        return std::nullopt;
    return kind;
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
