// The toolbox's PEM writer against libcrypto's own: the same text, byte for
// byte, at every line boundary.
#include <gtest/gtest.h>

#include <string>

#include <openssl/pem.h>

#include "PemText.h"

namespace {

// Builds the expected text with PEM_write_bio and compares pemBlock with it, then checks how
// pemText treats a writer's result.
std::string libcryptoPem(const char* label, const std::string& der) {
    return pemText([&](BIO* bio) {
        return PEM_write_bio(bio, label, "", reinterpret_cast<const unsigned char*>(der.data()),
                             static_cast<long>(der.size()));
    });
}

TEST(PemBlock, WritesWhatLibcryptoWrites) {
    for (const char* label : {PEM_STRING_X509, PEM_STRING_RSA}) {
        // A full PEM line holds 48 bytes in 64 characters, so the lengths sit around one and two
        // lines; 1 to 3 cover each padding.
        for (size_t length : {1, 2, 3, 46, 47, 48, 49, 95, 96, 97, 144, 1000}) {
            SCOPED_TRACE(std::string(label) + ", " + std::to_string(length) + " bytes");
            std::string der(length, '\0');
            // The odd factor goes through all 256 byte values before repeating.
            for (size_t i = 0; i < length; ++i) der[i] = static_cast<char>(i * 37 + 11);
            EXPECT_EQ(pemBlock(label, der), libcryptoPem(label, der));
        }
    }
}

TEST(PemBlock, WritesNothingForNoBytes) {
    EXPECT_EQ(pemBlock(PEM_STRING_X509, ""), "");
}

TEST(PemText, TakesAWritersOutputOrNothing) {
    EXPECT_EQ(pemText([](BIO* bio) { return BIO_puts(bio, "text") > 0 ? 1 : 0; }), "text");
    // Output written before the failure must be thrown away, not returned as a cut-off text.
    EXPECT_EQ(pemText([](BIO* bio) {
                  BIO_puts(bio, "half");
                  return 0;
              }),
              "")
        << "a writer that fails";
    EXPECT_EQ(pemText([](BIO*) { return 1; }), "") << "a writer that writes nothing";
}

}  // namespace
