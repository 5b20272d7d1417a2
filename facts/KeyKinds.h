// The key kinds and the uses the keyed certificate commands take as text:
// what the plug-in holds them to and what the command line passes and
// explains. Header-only and free of libcrypto, so both sides include it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "CertificateLimits.h"

namespace pwfacts {

enum class KeyAlgorithm { Rsa, P256, P384 };

struct KeyKind {
    KeyAlgorithm algorithm;
    int32_t bits;  // RSA's modulus size (the plug-in holds it to kMinKeyBits to kMaxKeyBits); a curve's own size
};

namespace detail {

constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool sameLetters(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != word[i]) return false;
    return true;
}

}  // namespace detail

// "rsa" (kDefaultKeyBits), "rsa:N" (N bits, decimal), "p256" (also "p-256"
// and "ec"), "p384" (also "p-384"), letters in either case; nothing for any
// other text. An RSA size out of range reads here and is refused where the
// key is made, as a key size is.
constexpr std::optional<KeyKind> keyKindFromText(std::string_view text) {
    using detail::sameLetters;
    if (sameLetters(text, "rsa")) return KeyKind{KeyAlgorithm::Rsa, kDefaultKeyBits};
    if (sameLetters(text, "p256") || sameLetters(text, "p-256") || sameLetters(text, "ec"))
        return KeyKind{KeyAlgorithm::P256, 256};
    if (sameLetters(text, "p384") || sameLetters(text, "p-384")) return KeyKind{KeyAlgorithm::P384, 384};
    if (text.size() > 4 && sameLetters(text.substr(0, 4), "rsa:")) {
        const std::string_view digits = text.substr(4);
        if (digits.size() > 9) return std::nullopt;  // past any size the library makes
        int32_t bits = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            bits = bits * 10 + (c - '0');
        }
        return KeyKind{KeyAlgorithm::Rsa, bits};
    }
    return std::nullopt;
}

// What an issued certificate is for: a TLS server (serverAuth and
// clientAuth, as MAKE_SERVER_CERTIFICATE's), or a TLS client only
// (clientAuth). "server" or "" for the first, "client" for the second,
// letters in either case; nothing for any other text.
enum class CertificateUse { Server, Client };

constexpr std::optional<CertificateUse> certificateUseFromText(std::string_view text) {
    if (text.empty() || detail::sameLetters(text, "server")) return CertificateUse::Server;
    if (detail::sameLetters(text, "client")) return CertificateUse::Client;
    return std::nullopt;
}

}  // namespace pwfacts
