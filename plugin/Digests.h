// The integer code by which a caller picks the signing digest.
#pragma once

#include <cstdint>

#include <openssl/evp.h>

// 0 MD5, 1 SHA-1, 2 SHA-224, 3 SHA-256, 4 SHA-384, 5 SHA-512, 6 MDC-2,
// 7 RIPEMD-160; any other code signs with SHA-256. Null when the library was
// built without that digest (Debian's has no MDC-2): signing then fails.
const EVP_MD* digestForCode(int32_t code);
