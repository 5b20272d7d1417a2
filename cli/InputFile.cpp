#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        if (fd_ >= 0) close(fd_);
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
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) fail("cannot read " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) fail("cannot read " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) fail("cannot read " + path + ": it is a directory");
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > kMaxContainerBytes)
        fail(path + kTooLarge);

    // A pipe or a device has no size up front: read up to the limit and one byte more.
    std::string bytes;
    if (S_ISREG(st.st_mode)) bytes.reserve(static_cast<size_t>(st.st_size));
    char block[64 * 1024];
    for (;;) {
        const ssize_t got = read(fd.get(), block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("cannot read " + path + ": " + std::strerror(errno));
        }
        if (got == 0) break;
        bytes.append(block, static_cast<size_t>(got));
        if (bytes.size() > kMaxContainerBytes) fail(path + kTooLarge);
    }
    return bytes;
}

}  // namespace pwcli
