#include "InputFile.h"

#include <cerrno>
#include <cstring>

#include "ReadableFile.h"
#include "UsageError.h"

namespace pwcli {

std::string readInputFile(Subcommand about, const std::string& path, size_t limit, const std::string& tooLarge,
                          Guard guard, const std::string& remedy) {
    const auto fail = [about](const std::string& message) {
        throw UsageError(about, message, UsageError::Shown::Alone);
    };
    const auto failUnreadable = [&] { fail("cannot read " + path + ": " + std::strerror(errno)); };
    const std::string isDirectory = "cannot read " + path + ": it is a directory";
    if (kindBeforeOpening(path) == FileKind::Directory) fail(isDirectory);
    // Without waiting: a FIFO named as the file must not hang the open.
    const ReadableFile file(path, true);
    if (!file.isOpen()) failUnreadable();
    FileKind kind{};
    unsigned long long size = 0;
    if (!file.describe(kind, size)) failUnreadable();
    if (kind == FileKind::Directory) fail(isDirectory);
    // A FIFO, a device or a socket may never end or may block: only files are read.
    if (kind != FileKind::Regular) fail("cannot read " + path + ": it is not a regular file (a FIFO, a device or a socket)");
    if (size > limit) fail(path + tooLarge);
    if (guard != Guard::None)
        if (const auto exposed = file.exposure(guard == Guard::Secret, guard == Guard::OwnerOnly))
            fail("refusing " + path + ": " + *exposed + remedy);

    // The file may grow while it is read: read up to the limit and one byte more.
    std::string bytes;
    bytes.reserve(static_cast<size_t>(size));
    char block[64 * 1024];
    for (;;) {
        const long long got = file.readSome(block, sizeof block);
        if (got < 0) failUnreadable();
        if (got == 0) break;
        bytes.append(block, static_cast<size_t>(got));
        if (bytes.size() > limit) fail(path + tooLarge);
    }
    return bytes;
}

std::string readContainerFile(const std::string& path) {
    return readInputFile(Subcommand::P12ToPem, path, kMaxContainerBytes,
                         " is larger than 64 MiB, far more than any PKCS#12 container; refused");
}

}  // namespace pwcli
