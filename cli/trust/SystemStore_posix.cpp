// The system's store of a Linux distribution: the anchor as a file in the
// folder its tool reads, then the tool, which rebuilds the bundle that
// OpenSSL, GnuTLS, curl, Python and Go read. The bundle tells whether the
// system trusts the anchor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "PosixStores.h"
#include "Programs.h"

namespace pwcli {
namespace {

// Constant data only: nothing of it is made when the command line starts.
struct Distribution {
    const char* anchors;  // the folder of the administrator's own anchors
    const char* tool;
    std::array<const char*, 3> adding;    // the tool's arguments after an anchor file is added
    std::array<const char*, 3> removing;  // and after one is removed (null: no more)
    const char* suffix;   // the ending the tool takes
    const char* bundle;
};

// Debian's tool runs its hooks, which Debian's Java hook turns into dpkg
// trigger runs for every package pending: none is run (a hooks folder that
// is no folder), and the Java stores are changed directly instead. Only
// --fresh takes out the links of an anchor file that is gone.
constexpr Distribution kDistributions[] = {
    {"/usr/local/share/ca-certificates", "/usr/sbin/update-ca-certificates", {"--hooksdir", "/dev/null"},
     {"--fresh", "--hooksdir", "/dev/null"}, ".crt", "/etc/ssl/certs/ca-certificates.crt"},
    {"/etc/pki/ca-trust/source/anchors", "/usr/bin/update-ca-trust", {"extract"}, {"extract"}, ".pem",
     "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
    {"/etc/ca-certificates/trust-source/anchors", "/usr/bin/trust", {"extract-compat"}, {"extract-compat"}, ".crt",
     "/etc/ssl/certs/ca-certificates.crt"},
};

constexpr size_t kMaxAnchorFile = 1024 * 1024;
constexpr size_t kMaxBundle = 64 * 1024 * 1024;

bool isFolder(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string toolName(const Distribution& d) { return std::strrchr(d.tool, '/') + 1; }

class SystemStore : public TrustStore {
public:
    SystemStore(const Distribution& d, const Anchor& anchor)
        : d_(d), anchor_(anchor), file_(std::string(d.anchors) + "/pellwick-" + anchor.tag + d.suffix) {}

    std::string label() const override { return "system store " + file_ + " (" + toolName(d_) + ")"; }

    std::string unreadable() override {
        tool_ = programAt(d_.tool);
        return tool_.whyNot;
    }

    std::string unchangeable(TrustAction action) override { return geteuid() == 0 ? "" : needsRoot(anchor_, action); }

    Found find() override {
        files_.clear();
        if (DIR* dir = opendir(d_.anchors)) {
            while (const dirent* entry = readdir(dir)) {
                const std::string path = std::string(d_.anchors) + "/" + entry->d_name;
                if (entry->d_name[0] == '.') continue;
                if (const auto text = smallFile(path, kMaxAnchorFile); text && holdsAnchor(*text, anchor_))
                    files_.push_back(path);
            }
            closedir(dir);
        }
        if (inBundle()) return {Presence::Trusted, ""};
        if (!files_.empty()) return {Presence::Partial, "in " + files_.front() + ", not yet in " + d_.bundle};
        return {};
    }

    std::string add() override {
        writeAnchorFile();
        update(d_.adding);
        if (!inBundle())
            throw StoreFailure(toolName(d_) + " ran, but " + d_.bundle + " does not hold the authority: " + outputTail(last_));
        return "added";
    }

    void remove() override {
        for (const std::string& path : files_)
            if (unlink(path.c_str()) != 0) throw StoreFailure("cannot remove " + path + ": " + std::strerror(errno));
        update(d_.removing);
        if (inBundle())
            throw StoreFailure(std::string(d_.bundle) + " still holds the authority, from a file outside " + d_.anchors);
    }

private:
    bool inBundle() const {
        const auto bundle = smallFile(d_.bundle, kMaxBundle);
        return bundle && holdsAnchor(*bundle, anchor_);
    }

    // Written whole before it gets its name: the tool never reads half a file.
    void writeAnchorFile() {
        const std::string temporary = file_ + ".new";
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) throw StoreFailure("cannot write " + temporary + ": " + std::strerror(errno));
        const bool written = fchmod(fd, 0644) == 0 &&
                             write(fd, anchor_.pem.data(), anchor_.pem.size()) == static_cast<ssize_t>(anchor_.pem.size()) &&
                             fsync(fd) == 0;
        const int error = errno;
        close(fd);
        if (!written || rename(temporary.c_str(), file_.c_str()) != 0) {
            unlink(temporary.c_str());
            throw StoreFailure("cannot write " + file_ + ": " + std::strerror(written ? errno : error));
        }
    }

    void update(const std::array<const char*, 3>& given) {
        std::vector<std::string> args;
        for (const char* arg : given)
            if (arg) args.emplace_back(arg);
        last_ = runProgram(tool_.path, args);
        if (!last_.ended || last_.status != 0) throw StoreFailure(toolName(d_) + " failed: " + outputTail(last_));
    }

    const Distribution& d_;
    const Anchor& anchor_;
    std::string file_;
    FoundProgram tool_;
    std::vector<std::string> files_;  // the anchor files that hold the anchor
    ProgramRun last_;
};

}  // namespace

void addSystemStore(TrustStores& stores, const Anchor& anchor) {
    for (const Distribution& d : kDistributions)
        if (isFolder(d.anchors) && access(d.tool, F_OK) == 0) {
            stores.push_back(std::make_unique<SystemStore>(d, anchor));
            return;
        }
    stores.push_back(skippedStore("system store", "none of update-ca-certificates, update-ca-trust or trust found"));
}

}  // namespace pwcli
