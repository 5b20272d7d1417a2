// Reading the container file, refusing what cannot be one before loading it.
#pragma once

#include <string>

namespace pwcli {

// Far larger than any real PKCS#12 container; a bigger file was named by mistake.
constexpr size_t kMaxContainerBytes = 64 * 1024 * 1024;

// The file's bytes. Throws UsageError when it cannot be read, is not a
// regular file, or holds more than kMaxContainerBytes.
std::string readContainerFile(const std::string& path);

}  // namespace pwcli
