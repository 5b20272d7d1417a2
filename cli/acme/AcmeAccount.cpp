/*
 * Finds the folder of the ACME account key, then loads the key from it or makes a new one there.
 * accountKey first creates missing folder levels, opens the folder and checks owner and mode on
 * the descriptor, and only then opens the key relative to that descriptor. An existing key is
 * checked the same way and tried out with the plug-in; a missing one is made by the plug-in and
 * written before it is returned. Faults end in a UsageError.
 */
#include "AcmeAccount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Output.h"
#include "OutputDirectory.h"
#include "PluginCalls.h"
#include "PrivateFolder.h"
#include "ReadableFile.h"

namespace pwcli {
namespace {

// Bounds the buffer, whose length is taken from the file's own size.
constexpr size_t kMaxKeyBytes = 64 * 1024;

// Every missing level made 0700: none of them is for other users.
void makePrivateLevels(Subcommand about, const std::string& folder) {
    // The search starts at 1 to skip the leading slash. "/home/ann/keys" gives "/home",
    // "/home/ann" and, when no slash is left, the whole path. Levels that exist already answer
    // EEXIST and keep their mode.
    for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
        const std::string level = folder.substr(0, at);
        if (!level.empty() && mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            throw UsageError(about, "cannot create the account folder " + level + ": " + std::strerror(errno), UsageError::Shown::Alone);
        if (at == std::string::npos) break;
    }
}

// The folder, opened without following a link at its last level, must be
// the user's and closed to everyone else.
void checkPrivate(Subcommand about, const std::string& what, int fd) {
    // Looks at the open descriptor and not at a path, so nothing can be swapped in between the
    // check and the use. It serves the folder and the key file alike, hence the two chmod hints.
    struct stat status {};
    if (fstat(fd, &status) != 0) throw UsageError(about, "cannot read " + what + ": " + std::strerror(errno), UsageError::Shown::Alone);
    if (status.st_uid != geteuid()) throw UsageError(about, what + " belongs to another user: refused", UsageError::Shown::Alone);
    // Any permission for group or others is refused, reading included: 0750 and 0640 fail, 0700
    // and 0600 pass.
    if (status.st_mode & 077)
        throw UsageError(about, what + " is open to other users (mode " + modeText(status.st_mode) +
                                    "): it holds the account key; chmod " + (S_ISDIR(status.st_mode) ? "700" : "600") +
                                    " it", UsageError::Shown::Alone);
}

}  // namespace

std::string accountFolder(Subcommand about, const AcmeOrderArgs& order) {
    // A folder given by the user is taken as it stands, with nothing appended.
    if (order.accountDir) return *order.accountDir;
    const DataFolder data = userDataFolder();
    if (data.path.empty()) throw UsageError(about, "no home folder to keep the account key under: give --account DIR");
    return data.path + "/pellwick/acme";
}

std::string accountKey(Subcommand about, pwhost::Plugin& plugin, const std::string& folder,
                       const std::function<void(const std::string&)>& progress) {
    makePrivateLevels(about, folder);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) throw UsageError(about, "cannot open the account folder " + folder + ": " + std::strerror(errno), UsageError::Shown::Alone);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{dir};
    checkPrivate(about, "the account folder " + folder, dir);

    const std::string path = folder + "/" + kAccountKeyFile;
    // O_NONBLOCK keeps a FIFO in the key's place from blocking the open; the regular-file test
    // below then refuses it. A symbolic link fails to open with an error other than ENOENT, so it
    // is not mistaken for a missing key.
    const int fd = openat(dir, kAccountKeyFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        const Closer keyCloser{fd};
        checkPrivate(about, path, fd);
        struct stat status {};
        if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || static_cast<size_t>(status.st_size) > kMaxKeyBytes)
            throw UsageError(about, path + " is no regular file of at most 64 KiB", UsageError::Shown::Alone);
        std::string key(static_cast<size_t>(status.st_size), '\0');
        // A short read counts as a failure too, so a file that shrank since fstat does not yield a
        // key padded with zero bytes.
        if (read(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()))
            throw UsageError(about, "cannot read " + path + ": " + std::strerror(errno), UsageError::Shown::Alone);
        // The plug-in would only give empty bodies for it: said here, as the file's fault.
        if (callAcmeKeyAuthorization(plugin, key, "probe").first.empty())
            throw UsageError(about, path + " holds no account key the plug-in signs with (an unencrypted "
                                    "P-256, P-384 or RSA key of 2048 bits or more, PEM)", UsageError::Shown::Alone);
        return key;
    }
    // Only a missing file leads to a new key. Going on after any other error would put a new key,
    // and so a different account, in place of one that exists.
    if (errno != ENOENT) throw UsageError(about, "cannot open " + path + ": " + std::strerror(errno), UsageError::Shown::Alone);

    const std::string key = callAcmeKey(plugin, "p256");
    if (key.empty()) throw UsageError(about, "ACME_KEY gave no account key", UsageError::Shown::Alone);
    // The key is written before it is returned, so the caller does not start using an account
    // whose key was not yet stored.
    PreparedDirectory prepared(about, folder);
    const OutputFile files[] = {{kAccountKeyFile, key, true}};
    writeOutputFiles(about, prepared, files, {}, AfterCommit::RunGoesOn);
    prepared.keep();
    progress("new account key in " + folder);
    return key;
}

}  // namespace pwcli
