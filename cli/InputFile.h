// Reading the files a run is given, refusing what cannot be one before loading it.
#pragma once

#include <cstddef>
#include <string>

#include "UsageError.h"

namespace pwcli {

// Far larger than any real PKCS#12 container; a bigger file was named by mistake.
constexpr size_t kMaxContainerBytes = 64 * 1024 * 1024;

// Who else the file may be exposed to before it is read: anyone (a
// container), no other user able to change it, nor, for a secret, to read
// it (ReadableFile::exposure).
// Unchangeable: the running user's (or root's) and no one else may write it;
// OwnerOnly: whoever owns it, no one else may write it (a file of another
// user's that this run was sent to, such as the authority root trusts for
// them); Secret: Unchangeable, and no one else may read it.
enum class Guard { None, Unchangeable, OwnerOnly, Secret };

// The file's bytes. Throws UsageError for about when it cannot be read, is
// not a regular file, holds more than limit bytes (the message: path, then
// tooLarge), or is exposed as guard forbids (the message: path, why, then
// remedy).
std::string readInputFile(Subcommand about, const std::string& path, size_t limit, const std::string& tooLarge,
                          Guard guard = Guard::None, const std::string& remedy = "");

// The container file, at most kMaxContainerBytes.
std::string readContainerFile(const std::string& path);

}  // namespace pwcli
