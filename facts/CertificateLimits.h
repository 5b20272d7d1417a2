// The ranges and defaults of the certificate commands' numbers: what the
// plug-in holds them to and what the command line says and asks for.
// Header-only and free of libcrypto, so both sides include it.
#pragma once

#include <cstdint>
#include <limits>

namespace pwfacts {

// RSA key sizes in bits. libcrypto makes no key under 512 bits
// (RSA_MIN_MODULUS_BITS, in no public header) and uses none over
// OPENSSL_RSA_MAX_MODULUS_BITS, which the plug-in asserts this equals.
inline constexpr int32_t kMinKeyBits = 512;
inline constexpr int32_t kMaxKeyBits = 16384;
inline constexpr int32_t kDefaultKeyBits = 2048;

// Validity in days, from -kMaxValidityDays to kMaxValidityDays: the longest
// whose offset in seconds fits a signed 32-bit number (about 68 years), as
// libcrypto's time adjustment takes a long, 32 bits on Windows.
inline constexpr int32_t kMaxValidityDays = 24855;
static_assert(int64_t{kMaxValidityDays} * 86400 <= std::numeric_limits<int32_t>::max() &&
              int64_t{kMaxValidityDays + 1} * 86400 > std::numeric_limits<int32_t>::max());
inline constexpr int32_t kDefaultValidityDays = 365;
// An authority outlives the certificates it issues, renewed ones too.
inline constexpr int32_t kDefaultAuthorityValidityDays = 3650;
// The command line's authority: the key whose signatures its certificates
// carry for that long, past 2030, when NIST retires 2048-bit RSA.
inline constexpr int32_t kDefaultAuthorityKeyBits = 3072;

}  // namespace pwfacts
