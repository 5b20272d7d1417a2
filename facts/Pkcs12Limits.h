// The work P12_TO_PEM admits, as the plug-in counts it and the command line
// explains a refusal. Header-only and free of libcrypto, so both sides
// include it.
#pragma once

#include <cstdint>

namespace pwfacts {

// All key derivations of one call together, in nanoseconds of this
// machine's libcrypto: the most expensive container the producers write at
// up to 1,000,000 iterations (docs/commands.md) asks for 2.38 s; this admits
// a fifth more.
inline constexpr uint64_t kMaxPkcs12Work = 2'900'000'000;
// The cheapest iteration the plug-in counts (one MD4 hash), so that no
// derivation of more iterations than kMaxPkcs12Iterations is admitted,
// whatever its digest.
inline constexpr uint64_t kCheapestIterationCost = 160;
inline constexpr int64_t kMaxPkcs12Iterations = kMaxPkcs12Work / kCheapestIterationCost;

}  // namespace pwfacts
