#include "PasswordLines.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "ReadableFile.h"
#include "UsageError.h"

namespace pwcli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

void failPassword(const std::string& message) {
    throw UsageError(Subcommand::P12ToPem, message, UsageError::Shown::Alone);
}

std::string firstLine(const ReadableFile& file, const std::string& what) {
    std::string line;
    char block[4096];
    for (;;) {
        const long long got = file.readSome(block, sizeof block);
        if (got < 0) failPassword("cannot read " + what + ": " + std::strerror(errno));
        if (got == 0) break;
        const auto* end = static_cast<const char*>(std::memchr(block, '\n', static_cast<size_t>(got)));
        line.append(block, end ? static_cast<size_t>(end - block) : static_cast<size_t>(got));
        // Four bytes past the limit may still be a byte-order mark and the \r
        // of a CRLF line end.
        if (line.size() > kMaxPasswordLine + 1 + kByteOrderMark.size())
            failPassword(what + ": the first line is longer than 64 KiB");
        if (end) {
            if (line.ends_with('\r')) line.pop_back();
            break;
        }
    }
    // Editors (Notepad among them) begin a UTF-8 file with a byte-order mark:
    // it marks the text, and is no part of the password.
    if (line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
    if (line.size() > kMaxPasswordLine) failPassword(what + ": the first line is longer than 64 KiB");
    return line;
}

}  // namespace pwcli
