#include "Output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

namespace pwcli {
namespace {

[[noreturn]] void fail(Subcommand about, const std::string& message) { throw UsageError(about, message); }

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
constexpr size_t kMaxTemporaries = 8;
char gTemporaries[kMaxTemporaries][PATH_MAX];
volatile sig_atomic_t gTemporaryCount = 0;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void removeTemporariesAndDie(int sig) {
    for (sig_atomic_t i = 0; i < gTemporaryCount; ++i) unlink(gTemporaries[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Owns the temporary files of one write: removes those not renamed, and
// keeps the signal handler in place while any exist.
class Temporaries {
public:
    Temporaries() {
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndDie;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
            sigaction(kCleanupSignals[i], &action, &previous_[i]);
    }
    ~Temporaries() {
        removeAll();
        for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
            sigaction(kCleanupSignals[i], &previous_[i], nullptr);
    }
    Temporaries(const Temporaries&) = delete;
    Temporaries& operator=(const Temporaries&) = delete;

    // Creates a file from the template (ending in XXXXXX), 0600, O_EXCL.
    int create(std::string& path) {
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

    const char* path(size_t i) const { return gTemporaries[i]; }

    // After the renames: nothing is left to remove.
    void release() { gTemporaryCount = 0; }

    void removeAll() {
        while (gTemporaryCount > 0) {
            gTemporaryCount = gTemporaryCount - 1;
            unlink(gTemporaries[gTemporaryCount]);
        }
    }

private:
    struct sigaction previous_[std::size(kCleanupSignals)] {};
};

}  // namespace

void prepareOutputDirectory(Subcommand about, const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) fail(about, "cannot create directory " + dir + ": " + ec.message());
    if (!std::filesystem::is_directory(dir, ec)) fail(about, dir + " is not a directory");
    std::string probe = dir + "/.pellwick-probe-XXXXXX";
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) fail(about, "cannot write in directory " + dir + ": " + errnoText());
    close(fd);
    unlink(probe.c_str());
}

void writeOutputFiles(Subcommand about, const std::string& dir, std::span<const OutputFile> files) {
    if (files.size() > kMaxTemporaries) fail(about, "too many output files");
    const mode_t publicMode = 0666 & ~currentUmask();
    Temporaries temporaries;
    for (const OutputFile& file : files) {
        std::string path = dir + "/." + std::string(file.name) + ".XXXXXX";
        const int fd = temporaries.create(path);
        if (fd < 0) fail(about, "cannot write in directory " + dir + ": " + errnoText());
        bool ok = (file.secret || fchmod(fd, publicMode) == 0) && writeAll(fd, file.content) && fsync(fd) == 0;
        int error = errno;
        if (close(fd) != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (!ok) fail(about, "cannot write " + dir + "/" + std::string(file.name) + ": " + std::strerror(error));
    }
    // A directory in a target's place would make a rename fail half way through.
    for (const OutputFile& file : files) {
        const std::string target = dir + "/" + std::string(file.name);
        struct stat st {};
        if (lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fail(about, target + " is a directory");
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string target = dir + "/" + std::string(files[i].name);
        if (rename(temporaries.path(i), target.c_str()) != 0) {
            const std::string error = errnoText();
            // The renamed ones are in place already; those that follow are removed.
            for (size_t done = 0; done < i; ++done) unlink((dir + "/" + std::string(files[done].name)).c_str());
            fail(about, "cannot write " + target + ": " + error);
        }
    }
    temporaries.release();
    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
}

void writeToStdout(Subcommand about, std::span<const std::string_view> texts) {
    for (std::string_view text : texts)
        if (!writeAll(STDOUT_FILENO, text)) fail(about, "cannot write to standard output: " + errnoText());
}

}  // namespace pwcli
