/*
 * Reads files through POSIX descriptors. Opening a path gives an owned descriptor that the
 * destructor closes, while standard input is borrowed and stays open. Both are then described and
 * read alike, each read going on from where the last one stopped.
 */
#include "ReadableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pwcli {

// Opening tells a directory from a file here.
std::optional<FileKind> kindBeforeOpening(const std::string&) { return std::nullopt; }

ReadableFile::ReadableFile(const std::string& path, bool noWait)
    : ReadableFile(open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (noWait ? O_NONBLOCK : 0)), true) {}

ReadableFile::~ReadableFile() {
    // A failed open leaves a negative descriptor, which is not closed.
    if (owned_ && fd_ >= 0) close(fd_);
}

ReadableFile ReadableFile::standardInput() { return ReadableFile(STDIN_FILENO, false); }

bool ReadableFile::describe(FileKind& kind, unsigned long long& size) const {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return false;
    kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
    // Zero for a pipe or a directory says nothing about how much can be read.
    size = kind == FileKind::Regular ? static_cast<unsigned long long>(st.st_size) : 0;
    return true;
}

long long ReadableFile::readSome(char* into, size_t room) const {
    for (;;) {
        const ssize_t got = read(fd_, into, room);
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace pwcli
