/*
 * Reads files through POSIX descriptors and judges from owner and mode bits whether other users
 * could change them. A ReadableFile opens a path or borrows standard input; describing it,
 * checking its exposure and reading it all use that one descriptor, so the file checked is the
 * file read even when the path is renamed in between. Directories are looked up by path instead,
 * and their stat result goes to directoryExposure.
 */
#include "ReadableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace pwcli {

// Opening tells a directory from a file here.
std::optional<FileKind> kindBeforeOpening(const std::string&) { return std::nullopt; }

std::optional<std::string> othersCanReplaceIn(const std::string& directory, bool anyOwner) {
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0) return std::nullopt;  // reading it then tells
    return directoryExposure(st, anyOwner);
}

std::optional<std::string> directoryExposure(const struct stat& st, bool anyOwner) {
    // Root is let through because it can replace the files wherever they lie.
    if (!anyOwner && st.st_uid != geteuid() && st.st_uid != 0)
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + "), who can replace any file in it";
    // In a sticky directory only the owner of a file, the directory's owner or root may rename or
    // delete it, so mode 1777 passes while 0777 and 0775 do not.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        return "other users can write in it (mode " + modeText(st.st_mode) +
               ", not sticky), so any of them can replace the files in it";
    return std::nullopt;
}

std::string modeText(unsigned mode) {
    // The mask drops the file type, so 0100644 gives "0644"; four octal digits and the terminator
    // fit.
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

ReadableFile::ReadableFile(const std::string& path, bool noWait)
    : ReadableFile(open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (noWait ? O_NONBLOCK : 0)), true) {}

ReadableFile::~ReadableFile() {
    if (owned_ && fd_ >= 0) close(fd_);
}

ReadableFile ReadableFile::standardInput() { return ReadableFile(STDIN_FILENO, false); }

bool ReadableFile::describe(FileKind& kind, unsigned long long& size) const {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return false;
    kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
    // Only a regular file's size tells how much there is to read; others report 0.
    size = kind == FileKind::Regular ? static_cast<unsigned long long>(st.st_size) : 0;
    return true;
}

std::optional<std::string> ReadableFile::exposure(bool secret, bool anyOwner) const {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return std::nullopt;
    if (!anyOwner && st.st_uid != geteuid() && st.st_uid != 0)
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + "), who can replace it";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "other users can write it (mode " + modeText(st.st_mode) + ")";
    // Tested after writing, so a secret with mode 0666 is reported as writable.
    if (secret && (st.st_mode & (S_IRGRP | S_IROTH)) != 0)
        return "other users can read it (mode " + modeText(st.st_mode) + ")";
    return std::nullopt;
}

long long ReadableFile::readSome(char* into, size_t room) const {
    for (;;) {
        const ssize_t got = read(fd_, into, room);
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace pwcli
