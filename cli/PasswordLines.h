// What every source of a password shares: a password is the first line of
// what the source gives, and a failure is the p12-to-pem caller's.
#pragma once

#include <cstddef>
#include <string>

namespace pwcli {

class ReadableFile;

// A password line longer than this is not a password; stop reading rather
// than load whatever file was named by mistake.
constexpr size_t kMaxPasswordLine = 64 * 1024;

// Throws UsageError for p12-to-pem.
[[noreturn]] void failPassword(const std::string& message);

// The first line of file, without "\n" or "\r\n" and without a UTF-8
// byte-order mark at its start. Reads no further than the first line feed
// (in blocks, so a little more may be consumed); what names the source in
// messages.
std::string firstLine(const ReadableFile& file, const std::string& what);

}  // namespace pwcli
