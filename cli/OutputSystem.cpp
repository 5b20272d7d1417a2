#include "OutputSystem.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace pwcli {
namespace {

std::string errnoText() { return std::strerror(errno); }

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Temporary files that exist right now, for the signal handler to remove.
// Fixed storage: the handler may only use async-signal-safe calls.
constexpr size_t kMaxTemporaries = Temporaries::kMaxFiles;
char gTemporaries[kMaxTemporaries][PATH_MAX];
volatile sig_atomic_t gTemporaryCount = 0;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void removeTemporariesAndDie(int sig) {
    for (sig_atomic_t i = 0; i < gTemporaryCount; ++i) unlink(gTemporaries[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Creates a file from the template (ending in XXXXXX), 0600, O_EXCL.
int createTemporary(std::string& path) {
    if (gTemporaryCount >= static_cast<sig_atomic_t>(kMaxTemporaries) || path.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // Register the name before the file exists, so that a signal in between
    // cannot leave it behind; mkstemp fills the X's in this very buffer.
    char* slot = gTemporaries[gTemporaryCount];
    std::memcpy(slot, path.c_str(), path.size() + 1);
    const int fd = mkostemp(slot, O_CLOEXEC);
    if (fd < 0) return -1;
    gTemporaryCount = gTemporaryCount + 1;
    path = slot;
    return fd;
}

void removeAllTemporaries() {
    while (gTemporaryCount > 0) {
        gTemporaryCount = gTemporaryCount - 1;
        unlink(gTemporaries[gTemporaryCount]);
    }
}

}  // namespace

// The access files other than secret ones get, and the signal handling that
// was in place before the write.
struct Temporaries::State {
    mode_t publicMode = 0666 & ~currentUmask();
    struct sigaction previous[std::size(kCleanupSignals)] {};
};

Temporaries::Temporaries() : state_(std::make_unique<State>()) {
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
        sigaction(kCleanupSignals[i], &action, &state_->previous[i]);
}

Temporaries::~Temporaries() {
    removeAllTemporaries();
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) sigaction(kCleanupSignals[i], &state_->previous[i], nullptr);
}

std::optional<Temporaries::Failure> Temporaries::add(const std::string& base, std::string_view content, bool secret) {
    std::string path = base + ".XXXXXX";
    const int fd = createTemporary(path);
    if (fd < 0) return Failure{Step::Create, errnoText()};
    bool ok = (secret || fchmod(fd, state_->publicMode) == 0) && writeAll(fd, content) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) return Failure{Step::Write, std::strerror(error)};
    return std::nullopt;
}

SystemError Temporaries::moveTo(size_t i, const std::string& target) {
    if (rename(gTemporaries[i], target.c_str()) != 0) return errnoText();
    return std::nullopt;
}

void Temporaries::release() { gTemporaryCount = 0; }

SystemError probeDirectory(const std::string& dir) {
    std::string probe = dir + "/.pellwick-probe-XXXXXX";
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return errnoText();
    close(fd);
    unlink(probe.c_str());
    return std::nullopt;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void removeFile(const std::string& path) { unlink(path.c_str()); }

void syncDirectory(const std::string& dir) {
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

SystemError writeStandardOutput(std::span<const std::string_view> texts) {
    for (std::string_view text : texts)
        if (!writeAll(STDOUT_FILENO, text)) return errnoText();
    return std::nullopt;
}

}  // namespace pwcli
