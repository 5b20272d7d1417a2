// The digest codes the certificate commands take: the one table that the
// plug-in's signing digests and the command line's names, help and messages
// are read from. Header-only and free of libcrypto, so both sides include it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pwfacts {

struct DigestCode {
    std::string_view name;  // libcrypto's short name, as --digest takes it; the code is the position
    bool weak;              // refused by today's clients for signatures
};

inline constexpr std::array<DigestCode, 8> kDigests = {{{"md5", true},
                                                        {"sha1", true},
                                                        {"sha224", false},
                                                        {"sha256", false},
                                                        {"sha384", false},
                                                        {"sha512", false},
                                                        {"mdc2", false},
                                                        {"ripemd160", false}}};

// What the commands sign with for any code outside the table, and what the
// command line asks for when no digest is given.
inline constexpr int32_t kDefaultDigest = 3;

inline constexpr int32_t kLastDigestCode = static_cast<int32_t>(kDigests.size()) - 1;

constexpr bool isDigestCode(int32_t code) { return code >= 0 && code <= kLastDigestCode; }

// The code of a name in the table; a name outside it is no constant expression.
consteval int32_t digestCode(std::string_view name) {
    for (size_t code = 0; code < kDigests.size(); ++code)
        if (kDigests[code].name == name) return static_cast<int32_t>(code);
    throw "no such digest";
}

}  // namespace pwfacts
