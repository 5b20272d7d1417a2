// The integer code by which a caller picks the signing digest.
#pragma once

#include <cstdint>

#include <openssl/evp.h>

// The digest of code in facts/DigestCodes.h's table (0 MD5 ... 7 RIPEMD-160);
// any other code signs with its default, SHA-256. Null when the library was
// built without that digest (Debian's has no MDC-2): signing then fails.
const EVP_MD* digestForCode(int32_t code);
