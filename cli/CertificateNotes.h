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

// On a terminal, says that a key of 4096 bits or more may take a while.
void announceSlowKey(std::string_view subcommand, int32_t bits);

// The likely causes shared by the certificate-making subcommands, read off
// empty outputs: the key size the library refused; the validity out of range
// (empty when the days are in range); a signature the library would not make.
std::string keyRefusedCause(int32_t bits);
std::string validityCause(int32_t days);
std::string signingCause(int32_t digest, int32_t bits);
// The same for an ECDSA key on curve ("P-256").
std::string ecdsaSigningCause(int32_t digest, std::string_view curve);

// A digest code outside the table, MD5 or SHA-1, an RSA key under 2048 bits.
void noteWeakSettings(std::string_view subcommand, int32_t digest, int32_t bits, SignedBy by);

// Apple's platforms refuse a TLS server certificate whose period (from
// notBefore, an hour before it is made, to notAfter) exceeds 825 days.
void noteServerValidity(std::string_view subcommand, int32_t days);

// A certificate that ends after the authority that issued it: clients refuse
// it from the authority's end on, whatever its own says.
void noteOutlivesAuthority(std::string_view subcommand, std::string_view certificatePem,
                           std::string_view authorityPem);

// The subject's common names that are none of the certificate's alternative
// names (a DNS name or an e-mail address, equal but for case, or an IP
// address), in order. Viewers
// show the common name; clients read only the alternative names.
std::vector<std::string> commonNamesOutsideAltNames(std::string_view certificatePem);

}  // namespace pwcli
