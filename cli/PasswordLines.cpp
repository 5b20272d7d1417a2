#include "PasswordLines.h"

#include <cerrno>
#include <cstring>

#include "ReadableFile.h"
#include "UsageError.h"

namespace pwcli {

void failPassword(const std::string& message) { throw UsageError(Subcommand::P12ToPem, message, UsageError::Shown::Alone); }

std::string firstLine(const ReadableFile& file, const std::string& what) {
    std::string line;
    char block[4096];
    for (;;) {
        const long long got = file.readSome(block, sizeof block);
        if (got < 0) failPassword("cannot read " + what + ": " + std::strerror(errno));
        if (got == 0) break;
        const auto* end = static_cast<const char*>(std::memchr(block, '\n', static_cast<size_t>(got)));
        line.append(block, end ? static_cast<size_t>(end - block) : static_cast<size_t>(got));
        // One byte past the limit may still be the \r of a CRLF line end.
        if (line.size() > kMaxPasswordLine + 1) failPassword(what + ": the first line is longer than 64 KiB");
        if (end) {
            if (line.ends_with('\r')) line.pop_back();
            break;
        }
    }
    if (line.size() > kMaxPasswordLine) failPassword(what + ": the first line is longer than 64 KiB");
    return line;
}

}  // namespace pwcli
