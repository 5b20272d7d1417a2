// The work P12_TO_PEM admits, as the plug-in counts it and the command line
// explains a refusal, and the containers PEM_TO_P12 writes. Header-only and
// free of libcrypto, so both sides include it.
#pragma once

#include <cstdint>
#include <optional>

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

// The containers PEM_TO_P12 writes: the iteration count of the MAC and of
// every encryption when the caller gives 0 (what openssl pkcs12 -export
// writes), and the range taken otherwise. The most taken costs P12_TO_PEM
// about 1.8 s of the work it admits in either form, the empty password's
// second MAC try included, so every container written here opens here too.
inline constexpr int32_t kDefaultContainerIterations = 2048;
inline constexpr int32_t kMinContainerIterations = 1;
inline constexpr int32_t kMaxContainerIterations = 1'000'000;

// The form of a container written: as current OpenSSL writes one
// (AES-256-CBC under PBKDF2-HMAC-SHA-256, a SHA-256 MAC), or for older
// importers (3DES under the PKCS#12 KDF with SHA-1, a SHA-1 MAC).
enum class ContainerForm { Current, Legacy };

// Its code as the caller gives it: 0 current, 1 legacy; nothing for any other.
constexpr std::optional<ContainerForm> containerFormFromCode(int32_t code) {
    if (code == 0) return ContainerForm::Current;
    if (code == 1) return ContainerForm::Legacy;
    return std::nullopt;
}

}  // namespace pwfacts
