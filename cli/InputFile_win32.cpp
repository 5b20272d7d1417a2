// Windows: the container is read in binary mode (text mode would turn CR LF
// into LF and stop at the first Ctrl-Z byte).
#include "InputFile.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "UsageError.h"

namespace pwcli {
namespace {

[[noreturn]] void fail(const std::string& message) { throw UsageError(Subcommand::P12ToPem, message); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) _close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

constexpr const char* kTooLarge = " is larger than 64 MiB, far more than any PKCS#12 container; refused";

}  // namespace

std::string readContainerFile(const std::string& path) {
    // Windows refuses to open a directory at all; say what it is instead.
    struct _stat64 st {};
    if (_stat64(path.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR)
        fail("cannot read " + path + ": it is a directory");
    const Descriptor fd(_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
    if (fd.get() < 0) fail("cannot read " + path + ": " + std::strerror(errno));
    if (_fstat64(fd.get(), &st) != 0) fail("cannot read " + path + ": " + std::strerror(errno));
    const bool regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    if (regular && static_cast<unsigned long long>(st.st_size) > kMaxContainerBytes) fail(path + kTooLarge);

    // A pipe or a device has no size up front: read up to the limit and one byte more.
    std::string bytes;
    if (regular) bytes.reserve(static_cast<size_t>(st.st_size));
    char block[64 * 1024];
    for (;;) {
        const int got = _read(fd.get(), block, sizeof block);
        if (got < 0) fail("cannot read " + path + ": " + std::strerror(errno));
        if (got == 0) break;
        bytes.append(block, static_cast<size_t>(got));
        if (bytes.size() > kMaxContainerBytes) fail(path + kTooLarge);
    }
    return bytes;
}

}  // namespace pwcli
