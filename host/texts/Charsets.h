// The charset conversion the host serves (PA_ConvertCharsetToCharset):
// between UTF-16 (charset code 2) and UTF-8 (code 7). Malformed input
// becomes U+FFFD.
#pragma once

#include <cstdint>

namespace pwhost {

// Converts sourceLength bytes and writes as many whole characters as
// destinationLength bytes hold. Answers the length written in the
// destination's units (bytes for UTF-8, code units for UTF-16).
int32_t convertCharsetToCharset(const char* source, int32_t sourceLength, int32_t sourceCharset,
                                char* destination, int32_t destinationLength,
                                int32_t destinationCharset);

}  // namespace pwhost
