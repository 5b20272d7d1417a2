#include "OutputSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <random>

#include "ReadableFile.h"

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

// What the signal handler removes, in fixed storage (it may only make
// async-signal-safe calls): for each output directory open in the run (acme
// issue has its account's folder open beside --out), the named temporaries
// in it, then the levels the run made, innermost first, each only while
// empty. A directory opened later may lie inside one opened before: the
// later ones' levels go first.
constexpr size_t kMaxTemporaries = Temporaries::kMaxFiles;
constexpr size_t kMaxDirectories = 4;
constexpr size_t kNameMax = 256;  // NAME_MAX and its NUL
struct Level {
    int parentFd;
    char name[kNameMax];
};
struct CleanUp {
    volatile sig_atomic_t inUse = 0;
    volatile sig_atomic_t dirFd = -1;
    char temporaries[kMaxTemporaries][kNameMax];
    volatile sig_atomic_t named[kMaxTemporaries];
    Level* volatile levels = nullptr;
    volatile sig_atomic_t levelCount = 0;
};
CleanUp gCleanUps[kMaxDirectories];
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void removeTemporaries(CleanUp& at) {
    if (at.dirFd < 0) return;
    for (size_t i = 0; i < kMaxTemporaries; ++i)
        if (at.named[i]) unlinkat(at.dirFd, at.temporaries[i], 0);
}

void removeLevels(CleanUp& at) {
    for (sig_atomic_t n = at.levelCount; n > 0; --n) unlinkat(at.levels[n - 1].parentFd, at.levels[n - 1].name, AT_REMOVEDIR);
    at.levelCount = 0;
}

extern "C" void cleanUpAndDie(int sig) {
    for (CleanUp& at : gCleanUps)
        if (at.inUse) removeTemporaries(at);
    for (size_t i = kMaxDirectories; i > 0; --i)
        if (gCleanUps[i - 1].inUse) removeLevels(gCleanUps[i - 1]);
    signal(sig, SIG_DFL);
    raise(sig);
}

// The reason a level that is there cannot be entered.
std::string whyNotEntered(int parent, const char* name, int error) {
    struct stat st {};
    if (error == ENOENT || error == ENOTDIR) {
        if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return "a symbolic link to no directory is in its place";
        return "something that is not a directory is in its place";
    }
    return std::strerror(error);
}

}  // namespace

struct OutputDir::State {
    int fd = -1;
    CleanUp* entry = nullptr;   // its place in gCleanUps, from open() on
    std::vector<Level> levels;  // what its entry's levels point into
    std::vector<int> openFds;   // the parents of made levels, and fd
    struct sigaction previous[std::size(kCleanupSignals)] {};
    bool handling = false;
    bool locked = false;
};

OutputDir::OutputDir() : state_(std::make_unique<State>()) {}

OutputDir::~OutputDir() {
    if (CleanUp* at = state_->entry) {
        removeLevels(*at);
        at->levels = nullptr;
        at->dirFd = -1;
        at->inUse = 0;
    }
    for (int fd : state_->openFds) close(fd);  // and with fd the lock
    if (state_->handling)
        for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
            sigaction(kCleanupSignals[i], &state_->previous[i], nullptr);
}

std::optional<OutputDir::Failure> OutputDir::open(const std::string& path) {
    for (CleanUp& at : gCleanUps)
        if (!at.inUse) {
            at.inUse = 1;
            state_->entry = &at;
            break;
        }
    if (!state_->entry) return Failure{path, "more output directories open at once than a run has", false};
    CleanUp& entry = *state_->entry;
    struct sigaction action {};
    action.sa_handler = cleanUpAndDie;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
        sigaction(kCleanupSignals[i], &action, &state_->previous[i]);
    state_->handling = true;

    // Each level as written ("new/../other" makes "new" too), so that exactly
    // the levels made here are known; the root is never made.
    std::vector<std::string> parts;
    for (size_t pos = 0; pos <= path.size();) {
        const size_t slash = std::min(path.find('/', pos), path.size());
        if (slash > pos) parts.push_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    state_->levels.reserve(parts.size());  // its levels stay valid
    entry.levels = state_->levels.data();
    // The walk starts at the deepest level that is there already, opened by
    // its path once: what is below it is made and entered one level at a
    // time. (Starting at the root instead would also send an emulator that
    // maps "/" to a folder of its own, as qemu-user's -L does, into it.)
    const std::string root = path.starts_with('/') ? "/" : "";
    size_t start = parts.size();
    int current = -1;
    std::string shown;
    for (; start > 0; --start) {
        shown = root;
        for (size_t i = 0; i < start; ++i) shown += (i ? "/" : "") + parts[i];
        current = ::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (current >= 0) break;
    }
    if (start == 0) {
        shown = root;
        current = ::open(shown.empty() ? "." : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (current < 0) return Failure{shown.empty() ? "." : "/", errnoText(), false};
    }
    bool currentKept = false;  // a parent of a made level stays open for its removal
    for (size_t i = start; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (!shown.empty() && shown.back() != '/') shown += '/';
        shown += part;
        if (part.size() >= kNameMax) {
            if (!currentKept) close(current);
            return Failure{shown, std::strerror(ENAMETOOLONG), true};
        }
        bool made = false;
        // Owner-only until its mode is set below: no other user can reach
        // it in between, whatever the umask.
        if (mkdirat(current, part.c_str(), 0700) == 0) {
            Level level{current, {}};
            std::memcpy(level.name, part.c_str(), part.size() + 1);
            state_->levels.push_back(level);
            entry.levelCount = static_cast<sig_atomic_t>(state_->levels.size());
            if (!currentKept) state_->openFds.push_back(current);
            currentKept = made = true;
        } else if (errno != EEXIST) {
            const std::string reason = errnoText();
            if (!currentKept) close(current);
            return Failure{shown, reason, true};
        }
        const int next = openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) {
            const std::string reason = whyNotEntered(current, part.c_str(), errno);
            if (!currentKept) close(current);
            return Failure{shown, reason, !made};
        }
        // The directory itself takes the private key; the levels above it
        // are others' to read as the umask allows, never to write.
        if (made && fchmod(next, i + 1 == parts.size() ? 0700 : (0755 & ~currentUmask()) | 0700) != 0) {
            const std::string reason = errnoText();
            close(next);
            if (!currentKept) close(current);
            return Failure{shown, reason, true};
        }
        if (!currentKept) close(current);
        current = next;
        currentKept = false;
    }
    state_->fd = current;
    if (!currentKept) state_->openFds.push_back(current);
    entry.dirFd = current;
    return std::nullopt;
}

void OutputDir::keep() {
    if (state_->entry) state_->entry->levelCount = 0;
    state_->levels.clear();
}

SystemError OutputDir::probe() {
#ifdef O_TMPFILE
    // An unnamed file proves as much and cannot be left behind.
    if (const int fd = openat(state_->fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); fd >= 0) {
        close(fd);
        return std::nullopt;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errnoText();
#endif
    const std::string probe = ".pellwick-probe-" + std::to_string(getpid());
    const int fd = openat(state_->fd, probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return errnoText();
    close(fd);
    unlinkat(state_->fd, probe.c_str(), 0);
    return std::nullopt;
}

SystemError OutputDir::othersCanReplace() const {
    struct stat st {};
    if (fstat(state_->fd, &st) != 0) return errnoText();
    return directoryExposure(st);
}

// Whoever can open the directory can take its lock (reading it is enough):
// the caller tries again for a while rather than wait on it for ever.
OutputDir::LockAttempt OutputDir::tryLock(std::string& error) {
    for (;;) {
        if (flock(state_->fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return LockAttempt::Busy;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EBADF || errno == EINVAL) return LockAttempt::Unsupported;
        error = errnoText();
        return LockAttempt::Failed;
    }
    state_->locked = true;
    return LockAttempt::Taken;
}

bool OutputDir::locked() const { return state_->locked; }

std::vector<std::string> OutputDir::hiddenNames() const {
    std::vector<std::string> names;
    const int fd = openat(state_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with('.') && name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    return names;
}

bool OutputDir::isOwnFile(const std::string& name) const {
    struct stat st {};
    return fstatat(state_->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == geteuid();
}

bool OutputDir::exists(const std::string& name) const {
    struct stat st {};
    return fstatat(state_->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool OutputDir::isDirectory(const std::string& name) const {
    struct stat st {};
    return fstatat(state_->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool OutputDir::sameFile(const std::string& a, const std::string& b) const {
    struct stat sa {}, sb {};
    return fstatat(state_->fd, a.c_str(), &sa, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstatat(state_->fd, b.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

SystemError OutputDir::checkReplaceable(const std::string& name) const {
    struct stat d {}, t {};
    if (fstat(state_->fd, &d) != 0) return errnoText();
    if (fstatat(state_->fd, name.c_str(), &t, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;  // nothing to replace
    // In a sticky directory only the owner of a file (or of the directory,
    // or the superuser) may replace it; a file of another user there was put
    // there by that user, in a directory others share: never replaced.
    if ((d.st_mode & S_ISVTX) && t.st_uid != geteuid())
        return std::string("it belongs to another user and the directory is sticky");
    return std::nullopt;
}

SystemError OutputDir::link(const std::string& existing, const std::string& name) {
    if (linkat(state_->fd, existing.c_str(), state_->fd, name.c_str(), 0) != 0) return errnoText();
    return std::nullopt;
}

SystemError OutputDir::makeEmpty(const std::string& name) {
    const int fd = openat(state_->fd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return errnoText();
    close(fd);
    return std::nullopt;
}

SystemError OutputDir::rename(const std::string& from, const std::string& to) {
    if (renameat(state_->fd, from.c_str(), state_->fd, to.c_str()) != 0) return errnoText();
    return std::nullopt;
}

SystemError OutputDir::remove(const std::string& name) {
    if (unlinkat(state_->fd, name.c_str(), 0) != 0) return errnoText();
    return std::nullopt;
}

void OutputDir::sync() { fsync(state_->fd); }

struct Temporaries::State {
    struct File {
        int fd = -1;  // an unnamed file, open until it is named
    };
    mode_t publicMode = 0666 & ~currentUmask();
    File files[kMaxTemporaries];
    size_t count = 0;
};

Temporaries::Temporaries(OutputDir& dir) : dir_(dir), state_(std::make_unique<State>()) {}

Temporaries::~Temporaries() {
    CleanUp& at = *dir_.state_->entry;
    for (size_t i = 0; i < state_->count; ++i) {
        if (at.named[i]) unlinkat(dir_.state_->fd, at.temporaries[i], 0);
        at.named[i] = 0;
        if (state_->files[i].fd >= 0) close(state_->files[i].fd);
    }
}

std::optional<Temporaries::Failure> Temporaries::add(const std::string& name, std::string_view content, bool secret) {
    if (state_->count >= kMaxTemporaries) return Failure{Step::Create, "too many files"};
    if (name.size() >= kNameMax) return Failure{Step::Create, std::strerror(ENAMETOOLONG)};
    const size_t i = state_->count;
    const int dirFd = dir_.state_->fd;
    CleanUp& at = *dir_.state_->entry;
    std::memcpy(at.temporaries[i], name.c_str(), name.size() + 1);
    int fd = -1;
#ifdef O_TMPFILE
    // No name until the commit: a run killed before it leaves nothing behind.
    fd = openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, secret ? 0600 : 0666);
    if (fd >= 0) {
        state_->files[i].fd = fd;
        state_->count = i + 1;
        if (!secret && fchmod(fd, state_->publicMode) != 0) return Failure{Step::Write, errnoText()};
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        return Failure{Step::Create, errnoText()};
    }
#endif
    if (fd < 0) {
        // Registered before the file exists, so that a signal in between cannot leave it behind.
        at.named[i] = 1;
        fd = openat(dirFd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, secret ? 0600 : 0666);
        if (fd < 0) {
            at.named[i] = 0;
            return Failure{Step::Create, errnoText()};
        }
        state_->count = i + 1;
        bool ok = (secret || fchmod(fd, state_->publicMode) == 0) && writeAll(fd, content) && fsync(fd) == 0;
        int error = errno;
        if (close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (!ok) return Failure{Step::Write, std::strerror(error)};
        return std::nullopt;
    }
    if (!writeAll(fd, content) || fsync(fd) != 0) return Failure{Step::Write, errnoText()};
    return std::nullopt;
}

SystemError Temporaries::name(size_t i) {
    State::File& file = state_->files[i];
    if (file.fd < 0) return std::nullopt;
    const int dirFd = dir_.state_->fd;
    CleanUp& at = *dir_.state_->entry;
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    if (linkat(AT_FDCWD, self.c_str(), dirFd, at.temporaries[i], AT_SYMLINK_FOLLOW) != 0) {
        // Without /proc, the descriptor itself (which needs more privilege).
        if (errno == EEXIST || linkat(file.fd, "", dirFd, at.temporaries[i], AT_EMPTY_PATH) != 0) return errnoText();
    }
    at.named[i] = 1;
    close(file.fd);
    file.fd = -1;
    return std::nullopt;
}

SystemError Temporaries::moveTo(size_t i, const std::string& target) {
    const int dirFd = dir_.state_->fd;
    CleanUp& at = *dir_.state_->entry;
    if (renameat(dirFd, at.temporaries[i], dirFd, target.c_str()) != 0) return errnoText();
    at.named[i] = 0;
    return std::nullopt;
}

void Temporaries::release() {
    CleanUp& at = *dir_.state_->entry;
    for (size_t i = 0; i < kMaxTemporaries; ++i) at.named[i] = 0;
}

struct CommitWindow::State {
    sigset_t previous;
    Until until;
};

CommitWindow::CommitWindow(Until until) : state_(std::make_unique<State>()) {
    state_->until = until;
    sigset_t all;
    sigfillset(&all);
    // Faults of the program itself cannot wait.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&all, sig);
    sigprocmask(SIG_BLOCK, &all, &state_->previous);
}

// Until::Exit leaves them waiting: the process exits with them pending.
CommitWindow::~CommitWindow() {
    if (state_->until == Until::Gone) sigprocmask(SIG_SETMASK, &state_->previous, nullptr);
}

std::optional<std::string> CommitWindow::interruption() const {
    sigset_t pending;
    if (sigpending(&pending) != 0) return std::nullopt;
    constexpr const char* kNames[] = {"SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"};
    static_assert(std::size(kNames) == std::size(kCleanupSignals));
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
        if (sigismember(&pending, kCleanupSignals[i]) == 1) return std::string(kNames[i]);
    return std::nullopt;
}

SystemError writeStandardOutput(std::span<const std::string_view> texts) {
    for (std::string_view text : texts)
        if (!writeAll(STDOUT_FILENO, text)) return errnoText();
    return std::nullopt;
}

}  // namespace pwcli
