// The notes a certificate-making run gives on stderr about choices the
// command carries out as asked but that clients or viewers may not take as
// the caller thinks. A note changes neither the outputs nor the status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pwcli {

// Who signs the certificate made: its own key (self-signed, trusted as it
// is), or an authority (clients then check that signature).
enum class SignedBy { Itself, Authority };

// A digest code outside the table, MD5 or SHA-1, an RSA key under 2048 bits.
void noteWeakSettings(std::string_view subcommand, int32_t digest, int32_t bits, SignedBy by);

// Apple's platforms refuse a TLS server certificate whose period (from
// notBefore, an hour before it is made, to notAfter) exceeds 825 days.
void noteServerValidity(std::string_view subcommand, int32_t days);

// The subject's common names that are none of the certificate's alternative
// names (a DNS name, equal but for case, or an IP address), in order. Viewers
// show the common name; clients read only the alternative names.
std::vector<std::string> commonNamesOutsideAltNames(std::string_view certificatePem);

}  // namespace pwcli
