// The limits P12_TO_PEM holds a container to, as the plug-in counts them
// and docs/commands.md gives them, with the work of each derivation weighed
// by facts/Pkcs12Costs.h, and the containers PEM_TO_P12 writes. Header-only
// and free of libcrypto, so both sides include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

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
