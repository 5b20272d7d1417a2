/*
 * Turns a digest code into libcrypto's EVP_MD by using the code as an index into a table. The
 * build stops unless that table names its digests in the shared table's order, and a code that
 * isDigestCode refuses gets the default digest.
 */
#include "Digests.h"

#include <array>
#include <string_view>

#include "DigestCodes.h"

namespace {

#ifndef OPENSSL_NO_MDC2
const EVP_MD* mdc2() { return EVP_mdc2(); }
#else
// The entry stays in the table, so ripemd160 keeps index 7; looking up mdc2 then gives null.
const EVP_MD* mdc2() { return nullptr; }
#endif

struct LibraryDigest {
    std::string_view name;
    // A pointer to the getter, called at lookup, because libcrypto's getters cannot run while the
    // constexpr table is built.
    const EVP_MD* (*digest)();
};

// libcrypto's digest for each code of the shared table, in its order.
constexpr std::array<LibraryDigest, pwfacts::kDigests.size()> kLibraryDigests = {{{"md5", EVP_md5},
                                                                                 {"sha1", EVP_sha1},
                                                                                 {"sha224", EVP_sha224},
                                                                                 {"sha256", EVP_sha256},
                                                                                 {"sha384", EVP_sha384},
                                                                                 {"sha512", EVP_sha512},
                                                                                 {"mdc2", mdc2},
                                                                                 {"ripemd160", EVP_ripemd160}}};

constexpr bool sameOrder() {
    for (size_t code = 0; code < kLibraryDigests.size(); ++code)
        if (kLibraryDigests[code].name != pwfacts::kDigests[code].name) return false;
    return true;
}
static_assert(sameOrder(), "each code signs with the digest the shared table names");

}  // namespace

const EVP_MD* digestForCode(int32_t code) {
    // The check comes before the cast: -1 as size_t would be a huge index.
    return kLibraryDigests[static_cast<size_t>(pwfacts::isDigestCode(code) ? code : pwfacts::kDefaultDigest)].digest();
}
