// The files a TLS server is configured with beside its certificate and key
// when its certificate comes with a chain: the chain alone (from the
// certificate's issuer upwards) and the certificate followed by it, under the
// names servers and their guides use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pwcli {

inline constexpr std::string_view kChainFile = "chain.pem";
inline constexpr std::string_view kFullChainFile = "fullchain.pem";

// The certificate, then the chain.
inline std::string fullChain(std::string_view certificate, std::string_view chain) {
    return std::string(certificate) + std::string(chain);
}

// How many certificates a PEM text holds.
inline size_t certificateCount(std::string_view pem) {
    size_t count = 0;
    for (size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
         at = pem.find("-----BEGIN CERTIFICATE-----", at + 1))
        ++count;
    return count;
}

}  // namespace pwcli
