// The digest codes: each name of the shared table is libcrypto's own name for
// the digest the plug-in signs that code with, so what the command line
// calls a code is what the plug-in signs with; codes outside the table sign
// with the default's digest.
#include <climits>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "DigestCodes.h"
#include "Digests.h"

namespace {

TEST(DigestCodes, EachNameIsTheLibrarysNameForTheDigestOfItsCode) {
    for (int32_t code = 0; code <= pwfacts::kLastDigestCode; ++code) {
        const std::string name(pwfacts::kDigests[static_cast<size_t>(code)].name);
        SCOPED_TRACE(name);
        // A digest this libcrypto lacks (Debian's MDC-2) is unknown by name too.
        EXPECT_EQ(digestForCode(code), EVP_get_digestbyname(name.c_str()));
    }
}

TEST(DigestCodes, CodesOutsideTheTableSignWithTheDefault) {
    const EVP_MD* fallback = digestForCode(pwfacts::kDefaultDigest);
    ASSERT_NE(fallback, nullptr);
    for (const int32_t code : {-1, pwfacts::kLastDigestCode + 1, 384, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(digestForCode(code), fallback);
    }
}

}  // namespace
