// Reading the files a run is given, refusing what cannot be one before loading it.
#pragma once

#include <cstddef>
#include <string>

#include "UsageError.h"

namespace pwcli {

// Far larger than any real PKCS#12 container; a bigger file was named by mistake.
constexpr size_t kMaxContainerBytes = 64 * 1024 * 1024;

// The file's bytes. Throws UsageError for about when it cannot be read, is
// not a regular file, or holds more than limit bytes (the message: path,
// then tooLarge).
std::string readInputFile(Subcommand about, const std::string& path, size_t limit, const std::string& tooLarge);

// The container file, at most kMaxContainerBytes.
std::string readContainerFile(const std::string& path);

}  // namespace pwcli
