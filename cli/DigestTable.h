// The digest codes of MAKE_CERTIFICATE as the command line names them: the
// one table that parsing, help and messages read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pwcli {

struct DigestChoice {
    std::string_view name;  // as --digest takes it; the code is the position
    bool weak;              // refused by today's clients for signatures
};

inline constexpr std::array<DigestChoice, 8> kDigests = {{{"md5", true},
                                                          {"sha1", true},
                                                          {"sha224", false},
                                                          {"sha256", false},
                                                          {"sha384", false},
                                                          {"sha512", false},
                                                          {"mdc2", false},
                                                          {"ripemd160", false}}};
// What the command signs with for the default and for any code outside the table.
inline constexpr int32_t kDefaultDigest = 3;

inline bool isDigestCode(int32_t code) { return code >= 0 && code < static_cast<int32_t>(kDigests.size()); }

// The name the command uses for code (sha256 outside the table).
inline std::string_view digestName(int32_t code) {
    return kDigests[static_cast<size_t>(isDigestCode(code) ? code : kDefaultDigest)].name;
}

// "md5 sha1 ... ripemd160"
inline std::string digestNames() {
    std::string names;
    for (const auto& digest : kDigests) {
        if (!names.empty()) names += ' ';
        names += digest.name;
    }
    return names;
}

}  // namespace pwcli
