// Windows: files are read in binary mode (text mode would turn CR LF into LF
// and stop at the first Ctrl-Z byte). Standard input keeps the mode it has.
#include "ReadableFile.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

namespace pwcli {
namespace {

FileKind kindOf(unsigned short mode) {
    switch (mode & _S_IFMT) {
        case _S_IFREG: return FileKind::Regular;
        case _S_IFDIR: return FileKind::Directory;
        default: return FileKind::Other;
    }
}

}  // namespace

// Windows refuses to open a directory at all, so the caller asks first.
std::optional<FileKind> kindBeforeOpening(const std::string& path) {
    struct _stat64 st {};
    if (_stat64(path.c_str(), &st) != 0) return std::nullopt;
    return kindOf(st.st_mode);
}

// No FIFO here waits for a writer on open: noWait changes nothing.
ReadableFile::ReadableFile(const std::string& path, bool)
    : ReadableFile(_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT), true) {}

ReadableFile::~ReadableFile() {
    if (owned_ && fd_ >= 0) _close(fd_);
}

ReadableFile ReadableFile::standardInput() { return ReadableFile(_fileno(stdin), false); }

bool ReadableFile::describe(FileKind& kind, unsigned long long& size) const {
    struct _stat64 st {};
    if (_fstat64(fd_, &st) != 0) return false;
    kind = kindOf(st.st_mode);
    size = kind == FileKind::Regular ? static_cast<unsigned long long>(st.st_size) : 0;
    return true;
}

long long ReadableFile::readSome(char* into, size_t room) const { return _read(fd_, into, static_cast<unsigned>(room)); }

// Access lists decide here, and are not read.
std::optional<std::string> othersCanReplaceIn(const std::string&, bool) { return std::nullopt; }
std::optional<std::string> ReadableFile::exposure(bool, bool) const { return std::nullopt; }

}  // namespace pwcli
