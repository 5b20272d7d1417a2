// What one iteration of a key derivation costs, in nanoseconds of
// libcrypto 3.0 on one thread of the machine that measured it, per digest:
// one hash of a short input (an iteration of the PKCS#12 KDF or of PKCS#5
// v1) and one HMAC (an iteration of PBKDF2), each rounded up to 10 ns, and
// one unit of scrypt's N·r·p. P12_TO_PEM weighs every derivation with it
// (facts/Pkcs12Limits.h), and docs/commands.md gives it.
//
// The figures are bench/iteration_costs.cpp's (`scripts/bench costs`),
// which measures each row again and, with --write, writes them into the
// table below. A digest not here weighs as the heaviest one.
#pragma once

#include <cstdint>
#include <string_view>

namespace pwfacts {

struct IterationCost {
    std::string_view digest;  // libcrypto's short name
    std::string_view shown;   // as docs/commands.md names it
    uint64_t hash;            // ns
    uint64_t hmac;            // ns
};

// clang-format off
inline constexpr IterationCost kIterationCosts[] = {
    {"MD4", "MD4", 160, 700},
    {"MD5", "MD5", 300, 780},
    {"MD5-SHA1", "MD5-SHA1", 330, 1050},
    {"SHA1", "SHA-1", 220, 620},
    {"SHA224", "SHA-224", 230, 670},
    {"SHA256", "SHA-256", 230, 690},
    {"SHA384", "SHA-384", 500, 1350},
    {"SHA512", "SHA-512", 500, 1500},
    {"SHA512-224", "SHA-512/224", 520, 1350},
    {"SHA512-256", "SHA-512/256", 530, 1350},
    {"SHA3-224", "SHA3-224", 880, 2100},
    {"SHA3-256", "SHA3-256", 880, 2050},
    {"SHA3-384", "SHA3-384", 880, 2050},
    {"SHA3-512", "SHA3-512", 880, 2050},
    {"BLAKE2s256", "BLAKE2s", 250, 1080},
    {"BLAKE2b512", "BLAKE2b", 420, 1320},
    {"SM3", "SM3", 420, 930},
    {"RIPEMD160", "RIPEMD-160", 480, 1160},
    {"whirlpool", "Whirlpool", 1500, 3450},
};
// One unit of scrypt's N·r·p (a block mix of 128 bytes).
inline constexpr uint64_t kScryptUnitCost = 500;
// clang-format on

// A digest not in the table: the heaviest row's costs.
inline constexpr IterationCost kUnknownDigestCost = [] {
    IterationCost heaviest{"", "any other", 0, 0};
    for (const IterationCost& cost : kIterationCosts) {
        if (cost.hash > heaviest.hash) heaviest.hash = cost.hash;
        if (cost.hmac > heaviest.hmac) heaviest.hmac = cost.hmac;
    }
    return heaviest;
}();

}  // namespace pwfacts
