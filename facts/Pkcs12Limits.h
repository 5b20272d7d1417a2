// The limits P12_TO_PEM holds a container to, as the plug-in counts them
// and docs/commands.md gives them, with the work of each derivation weighed
// by facts/Pkcs12Costs.h. Header-only and free of libcrypto, so both sides
// include it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Pkcs12Costs.h"

namespace pwfacts {

// All key derivations of one call together, in nanoseconds of libcrypto as
// Pkcs12Costs.h counts them: the most expensive container the producers
// write at up to 1,000,000 iterations (docs/commands.md) asks for 2.38 s;
// this admits a fifth more.
inline constexpr uint64_t kMaxPkcs12Work = 2'900'000'000;

// ASN.1 elements decoded from one container's outer structure and its
// safes. Each becomes an object of a hundred bytes or more; producers write
// about ten per bag, so this admits some 30,000 bags.
inline constexpr uint64_t kMaxPkcs12Elements = 300'000;
// A salt (of the MAC, a PKCS#12 or PKCS#5 encryption, a PBKDF2 or scrypt
// derivation), in bytes: producers write 8 to 20; the derivations copy a
// salt several times over.
inline constexpr size_t kMaxPkcs12SaltLength = 1024;
// Nested constructed elements, and safe contents bags, followed: as deep as
// the library's own decoder goes, and more.
inline constexpr int kMaxPkcs12Nesting = 64;

}  // namespace pwfacts
