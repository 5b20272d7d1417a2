/*
 * Writes a set of files on POSIX systems so that none appears under its final name until the
 * caller moves it there. Where the kernel allows it, a file starts without a name, gets a
 * temporary one beside its target and is then renamed over it; elsewhere it has a temporary name
 * from the start. The global slots gTemporaries and gNamed tell the signal handler what to delete,
 * and Temporaries keeps them in step with the disk. These slots are shared, so only one
 * Temporaries may live at a time. CommitWindow blocks signals while names change.
 */
#include "OutputSystem.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <random>

namespace pwcli {
namespace {

// Call this right after the failed call: other library calls may overwrite errno.
std::string errnoText() { return std::strerror(errno); }

// One write may take only part of the bytes, say 4096 of 10000, so the rest goes out in further
// rounds. On false, errno holds the cause and part of the content may already be written.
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

// The mask can only be read by setting it, so it becomes 0 for a moment and is put back at once.
mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// Named temporary files that exist right now, for the signal handler to
// remove. Fixed storage: the handler may only use async-signal-safe calls.
constexpr size_t kMaxTemporaries = Temporaries::kMaxFiles;
char gTemporaries[kMaxTemporaries][PATH_MAX];
// A flag is set only while its slot holds a terminated path; sig_atomic_t lets the handler read it
// whenever it interrupts.
volatile sig_atomic_t gNamed[kMaxTemporaries];
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void removeTemporariesAndDie(int sig) {
    for (size_t i = 0; i < kMaxTemporaries; ++i)
        if (gNamed[i]) unlink(gTemporaries[i]);
    // The signal is blocked while its handler runs, so the raised one arrives on return and ends
    // the process by the default action. The parent thus sees a death by signal, not an ordinary
    // exit.
    signal(sig, SIG_DFL);
    raise(sig);
}

// base + "." + six random letters, made by attempt(path) until a name is free.
template <class Attempt>
bool freshName(const std::string& base, char* slot, Attempt attempt) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The 8 covers the dot, six letters and the terminating zero. With a PATH_MAX of 4096, a base
    // of 4087 characters passes and fills 4095 bytes of the slot.
    if (base.size() + 8 >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::random_device random;
    for (int tries = 0; tries < 100; ++tries) {
        std::string path = base + ".";
        for (int i = 0; i < 6; ++i) path += kLetters[random() % (sizeof kLetters - 1)];
        std::memcpy(slot, path.c_str(), path.size() + 1);
        if (attempt(slot)) return true;
        // Only a taken name is worth another try. The attempt must leave its cause in errno,
        // because callers read it after false.
        if (errno != EEXIST) return false;
    }
    return false;
}

std::string dirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

struct Temporaries::State {
    struct File {
        std::string base;  // dir + "/." + name
        int fd = -1;       // an unnamed file, open until it is named
    };
    // A umask of 022 gives 0644 here. It is applied with fchmod, which ignores the umask, because
    // mkostemp creates files as 0600.
    mode_t publicMode = 0666 & ~currentUmask();
    File files[kMaxTemporaries];
    size_t count = 0;
    struct sigaction previous[std::size(kCleanupSignals)] {};
};

Temporaries::Temporaries() : state_(std::make_unique<State>()) {
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
        sigaction(kCleanupSignals[i], &action, &state_->previous[i]);
}

// The files go before the old handlers come back, so a signal arriving meanwhile still finds the
// clean-up in place. Unlinking a name twice does no harm, hence the flag is cleared after the
// unlink. An unnamed file vanishes when its descriptor is closed.
Temporaries::~Temporaries() {
    for (size_t i = 0; i < state_->count; ++i) {
        if (gNamed[i]) unlink(gTemporaries[i]);
        gNamed[i] = 0;
        if (state_->files[i].fd >= 0) close(state_->files[i].fd);
    }
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) sigaction(kCleanupSignals[i], &state_->previous[i], nullptr);
}

// The order of successful creations gives the index that name() and moveTo() take. After a Write
// failure the file stays counted, so the destructor still disposes of it.
std::optional<Temporaries::Failure> Temporaries::add(const std::string& dir, std::string_view name,
                                                     std::string_view content, bool secret) {
    if (state_->count >= kMaxTemporaries) return Failure{Step::Create, "too many files"};
    const size_t i = state_->count;
    State::File& file = state_->files[i];
    file.base = dir + "/." + std::string(name);
    int fd = -1;
#ifdef O_TMPFILE
    // No name until the commit: a run killed before it leaves nothing behind.
    fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, secret ? 0600 : 0666);
    if (fd >= 0) {
        file.fd = fd;
        state_->count = i + 1;
        if (!secret && fchmod(fd, state_->publicMode) != 0) return Failure{Step::Write, errnoText()};
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        // The errors let through above can mean that unnamed files are not supported here, so the
        // named way below is tried; it reports a missing directory itself.
        return Failure{Step::Create, errnoText()};
    }
#endif
    if (fd < 0) {
        // Registered before the file exists, so that a signal in between cannot
        // leave it behind; mkostemp fills the X's in this very buffer.
        char* slot = gTemporaries[i];
        const std::string templ = file.base + ".XXXXXX";
        if (templ.size() >= PATH_MAX) return Failure{Step::Create, std::strerror(ENAMETOOLONG)};
        std::memcpy(slot, templ.c_str(), templ.size() + 1);
        gNamed[i] = 1;
        fd = mkostemp(slot, O_CLOEXEC);
        if (fd < 0) {
            gNamed[i] = 0;
            return Failure{Step::Create, errnoText()};
        }
        state_->count = i + 1;
        bool ok = (secret || fchmod(fd, state_->publicMode) == 0) && writeAll(fd, content) && fsync(fd) == 0;
        // close can change errno, so the first cause is saved. An error from close itself counts
        // only when everything before it succeeded.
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

// Links the open file into its directory, then closes the descriptor, since the name now keeps the
// file alive. Call it with signals blocked: one arriving between the link and the flag would leave
// the name behind.
SystemError Temporaries::name(size_t i) {
    State::File& file = state_->files[i];
    if (file.fd < 0) return std::nullopt;
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    const int fd = file.fd;
    const bool named = freshName(file.base, gTemporaries[i], [&](const char* path) {
        // The /proc entry is a symbolic link, so it must be followed to reach the open file.
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return true;
        // Without /proc, the descriptor itself (which needs more privilege).
        return errno != EEXIST && linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0;
    });
    if (!named) return errnoText();
    gNamed[i] = 1;
    close(file.fd);
    file.fd = -1;
    return std::nullopt;
}

// The file must have its name by now. rename swaps the target in one step, so a reader finds
// either the old file or the new one.
SystemError Temporaries::moveTo(size_t i, const std::string& target) {
    if (rename(gTemporaries[i], target.c_str()) != 0) return errnoText();
    gNamed[i] = 0;
    return std::nullopt;
}

void Temporaries::release() {
    for (size_t i = 0; i < kMaxTemporaries; ++i) gNamed[i] = 0;
}

struct CommitWindow::State {
    sigset_t previous;
};

CommitWindow::CommitWindow() : state_(std::make_unique<State>()) {
    sigset_t all;
    sigfillset(&all);
    // Faults of the program itself cannot wait.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&all, sig);
    sigprocmask(SIG_BLOCK, &all, &state_->previous);
}

// Signals that came meanwhile are delivered once the old mask is back; the clean-up handler, if
// still installed, then deletes the slots that are still flagged.
CommitWindow::~CommitWindow() { sigprocmask(SIG_SETMASK, &state_->previous, nullptr); }

SystemError probeDirectory(const std::string& dir) {
#ifdef O_TMPFILE
    // An unnamed file proves as much and cannot be left behind.
    if (const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); fd >= 0) {
        close(fd);
        return std::nullopt;
    }
    // Unlike in add(), ENOENT is final here and reported at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errnoText();
#endif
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

// Syncing the files does not cover their directory entries, so the directory is synced too. A
// failure here is not reported.
void syncDirectory(const std::string& dir) {
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

// For example, in a directory of mode 1777 owned by root, user 1000 is refused a file of user 1001
// but may replace one of their own.
SystemError checkReplaceable(const std::string& dir, const std::string& target) {
    struct stat d {}, t {};
    if (stat(dir.c_str(), &d) != 0) return errnoText();
    if (lstat(target.c_str(), &t) != 0) return std::nullopt;  // nothing to replace
    const uid_t me = geteuid();
    // In a sticky directory only the owner of a file (or of the directory) may replace it.
    if ((d.st_mode & S_ISVTX) && me != 0 && t.st_uid != me && d.st_uid != me)
        return std::string("it belongs to another user and the directory is sticky");
    return std::nullopt;
}

// For out/chain.pem the second name is like out/.chain.pem.old.aB3xYz. Being a hard link, it
// copies no data and stays valid when target is renamed over.
SystemError backUp(const std::string& target, std::string& backup) {
    backup.clear();
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT ? SystemError{} : SystemError{errnoText()};
    const std::string base = dirOf(target) + "/." + target.substr(target.rfind('/') + 1) + ".old";
    char slot[PATH_MAX];
    // A link to the name itself: a symbolic link is kept as the link it is.
    if (!freshName(base, slot, [&](const char* path) { return linkat(AT_FDCWD, target.c_str(), AT_FDCWD, path, 0) == 0; }))
        return errnoText();
    backup = slot;
    return std::nullopt;
}

// When both names are links to the same file, rename succeeds without doing anything, and from
// still exists.
SystemError moveFile(const std::string& from, const std::string& to) {
    if (rename(from.c_str(), to.c_str()) != 0) return errnoText();
    return std::nullopt;
}

// Writes to the descriptor directly, past any stdio buffer. Texts sent before a failure stay sent.
SystemError writeStandardOutput(std::span<const std::string_view> texts) {
    for (std::string_view text : texts)
        if (!writeAll(STDOUT_FILENO, text)) return errnoText();
    return std::nullopt;
}

}  // namespace pwcli
