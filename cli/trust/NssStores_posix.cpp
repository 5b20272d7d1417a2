// The user's NSS databases: Chromium's ~/.pki/nssdb (made where it is
// missing, as Chromium would make it), and the profiles of Firefox and
// Thunderbird, snap and flatpak ones included, that their profiles.ini
// names. Changed with NSS's certutil; the anchor is trusted as an authority
// for TLS servers ("C,,"), under a nickname of its own tag. One already
// there under another nickname (added by hand) is found by its contents.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "PosixStores.h"
#include "Programs.h"

namespace pwcli {
namespace {

namespace fs = std::filesystem;

// A larger profiles.ini is treated like a missing one: it names no profiles.
constexpr size_t kMaxProfilesIni = 1024 * 1024;

// One line of certutil's listing. The trust has three fields between commas, of which the first is
// for TLS servers.
struct Entry {
    std::string nickname;
    std::string trust;  // "C,,", "CT,C,C", ",,"
};

// The entries of `certutil -L`: after two heading lines, one a line, the
// nickname then the trust attributes, which hold no space.
std::vector<Entry> listedEntries(const std::string& listing) {
    std::vector<Entry> entries;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        // The split is at the last space, since nicknames may hold spaces: "My own CA   C,," gives
        // "C,," and, once trimmed, "My own CA".
        const size_t space = line.find_last_of(' ');
        if (space == std::string::npos) continue;
        const std::string trust = line.substr(space + 1);
        // This is also what skips the headings: "Attributes" has no commas, and
        // "SSL,S/MIME,JAR/XPI" has two but holds letters that are no trust flags.
        if (std::count(trust.begin(), trust.end(), ',') != 2 || trust.find_first_not_of("pPcCTuwkvsz,") != std::string::npos)
            continue;
        std::string nickname = line.substr(0, space);
        while (!nickname.empty() && nickname.back() == ' ') nickname.pop_back();
        if (!nickname.empty()) entries.push_back({nickname, trust});
    }
    return entries;
}

// For messages only; a uid without a passwd entry is shown as a number, "uid 1234".
std::string userName(uid_t uid) {
    if (const passwd* entry = getpwuid(uid)) return entry->pw_name;
    return "uid " + std::to_string(uid);
}

// Whose a folder (or what stands in its place) is; -1 when nothing is there.
long long ownerOf(const std::string& path) {
    // lstat looks at a symbolic link itself, so the owner is the link's and a dangling link still
    // counts as there. The wide return type keeps -1 apart from every uid.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return -1;
    return st.st_uid;
}

// One database folder, driven through certutil. find() records in found_ the nickname that holds
// the anchor, and add() and remove() act on that record, so find() has to run before either. A
// folder without cert9.db counts as a database not made yet, which add() creates.
class NssDatabase : public TrustStore {
public:
    // database_ is built from the member folder_, not from the parameter, which has been moved
    // from by then; folder_ therefore has to stay declared before database_.
    NssDatabase(std::string kind, std::string folder, std::shared_ptr<const FoundProgram> certutil, const Anchor& anchor)
        : kind_(std::move(kind)), folder_(std::move(folder)), certutil_(std::move(certutil)),
          anchor_(anchor), nickname_("pellwick authority " + anchor.tag), database_("sql:" + folder_) {}

    std::string label() const override { return kind_ + " " + folder_; }

    std::string unreadable() override {
        if (certutil_->missing) return certutil_->whyNot + " (Debian and Ubuntu: the package libnss3-tools)";
        if (certutil_->path.empty()) return certutil_->whyNot;
        const long long owner = ownerOf(folder_);
        // An owner of -1 means that nothing is there yet, which is no obstacle: add() can make the
        // folder.
        if (owner >= 0 && owner != geteuid())
            return "it belongs to " + userName(static_cast<uid_t>(owner)) + ", not to " + userName(geteuid()) +
                   ", who runs this";
        // Only a folder with the old format alone is turned away; with cert9.db beside it, the new
        // one is used.
        if (!exists("cert9.db") && exists("cert8.db"))
            return "an old database (cert8.db) that this certutil does not change; starting the program once "
                   "converts it";
        return "";
    }

    std::string unchangeable(TrustAction action) override {
        // Without cert9.db there is no password to meet, as create() makes the database with an
        // empty one.
        if (action != TrustAction::Install || !exists("cert9.db")) return "";
        // Trust is set only once the database's primary password is given.
        const ProgramRun run = certutil({"-K", "-d", database_, "-f", "/dev/null"});
        // Listing the private keys makes certutil log in with the empty password from /dev/null,
        // so this error shows that a real password is set, before anything is changed.
        if (run.output.find("SEC_ERROR_BAD_PASSWORD") != std::string::npos)
            return "it has a primary password: add " + anchor_.folder +
                   "/authority.pem as an authority in the program's certificate settings";
        return "";
    }

    Found find() override {
        // Cleared first, so that an early return or an exception leaves no nickname from an
        // earlier search for add() or remove() to act on.
        found_.clear();
        if (!exists("cert9.db")) return {};
        const ProgramRun list = certutil({"-L", "-d", database_});
        if (!list.ended || list.status != 0) throw StoreFailure("certutil -L failed: " + outputTail(list));
        std::vector<Entry> entries = listedEntries(list.output);
        // Its own nickname first: most often the only one looked at.
        std::stable_partition(entries.begin(), entries.end(), [&](const Entry& e) { return e.nickname == nickname_; });
        for (const Entry& entry : entries) {
            // The listing gives nicknames only, so each candidate's PEM is fetched and compared.
            // An entry that cannot be shown is passed over and does not end the search.
            const ProgramRun shown = certutil({"-L", "-d", database_, "-n", entry.nickname, "-a"});
            if (shown.ended && shown.status == 0 && holdsAnchor(shown.output, anchor_)) {
                found_ = entry.nickname;
                // Only the part before the first comma counts: "CT,C,C" gives "CT" and is trusted,
                // while ",," and ",C," give an empty part and are Partial. A small "c" does not
                // count either.
                if (entry.trust.substr(0, entry.trust.find(',')).find('C') != std::string::npos) return {Presence::Trusted, ""};
                return {Presence::Partial, "there as " + entry.nickname + " without trust for servers (" + entry.trust + ")"};
            }
        }
        return {};
    }

    std::string plannedAdd() const override { return exists("cert9.db") ? "would add" : "would create, add"; }

    std::string add() override {
        // Noted before create(), because cert9.db exists afterwards and the returned text depends
        // on it.
        const bool made = !exists("cert9.db");
        if (made) create();
        // An anchor already there is kept under its own nickname and only has its trust changed
        // with -M; otherwise -A reads the PEM from standard input. This is how a Partial entry
        // becomes a trusted one.
        const ProgramRun run = found_.empty() ? certutil({"-A", "-d", database_, "-n", nickname_, "-t", "C,,", "-f", "/dev/null"},
                                                         anchor_.pem)
                                              : certutil({"-M", "-d", database_, "-n", found_, "-t", "C,,", "-f", "/dev/null"});
        if (!run.ended || run.status != 0) throw StoreFailure("certutil failed: " + outputTail(run));
        // Success is judged by reading the database again, not by certutil's status alone; this
        // also sets found_ to the entry now in place.
        if (find().presence != Presence::Trusted) throw StoreFailure("certutil added it, but the database does not trust it");
        return made ? "created, added" : "added";
    }

    // Does nothing when the last find() found nothing. The bound of eight deletions keeps the loop
    // finite if an entry keeps turning up.
    void remove() override {
        // Looked for again after each deletion, until no entry holds it.
        for (int round = 0; round < 8 && !found_.empty(); ++round) {
            const ProgramRun run = certutil({"-D", "-d", database_, "-n", found_});
            if (!run.ended || run.status != 0) throw StoreFailure("certutil -D failed: " + outputTail(run));
            // The result is not needed, only its effect on found_: the next nickname to delete, or
            // empty to end the loop.
            find();
        }
        if (!found_.empty()) throw StoreFailure("certutil removed it, but the database still holds it");
    }

private:
    bool exists(const char* name) const { return ownerOf(folder_ + "/" + name) >= 0; }

    ProgramRun certutil(const std::vector<std::string>& args, std::string_view input = {}) const {
        return runProgram(certutil_->path, args, input);
    }

    // The folder, and any level of it missing, only for this user.
    void create() {
        const fs::path folder(folder_);
        fs::path level;
        // For /home/u/.pki/nssdb the levels are /, /home, /home/u and so on. Those that exist give
        // EEXIST and keep their modes; only new ones get 0700.
        for (const fs::path& part : folder) {
            level /= part;
            if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
                throw StoreFailure("cannot make " + level.string() + ": " + std::strerror(errno));
        }
        // The empty password lets the later calls with -f /dev/null work without a prompt.
        const ProgramRun run = certutil({"-N", "-d", database_, "--empty-password"});
        if (!run.ended || run.status != 0) throw StoreFailure("certutil -N failed: " + outputTail(run));
    }

    std::string kind_;
    std::string folder_;
    // Shared by all the NSS stores, so PATH is searched once for them.
    std::shared_ptr<const FoundProgram> certutil_;
    // A reference, not a copy: the anchor has to outlive the store.
    const Anchor& anchor_;
    std::string nickname_;
    // The "sql:" prefix selects the cert9.db format.
    std::string database_;
    std::string found_;  // the nickname it is there under; empty when it is not
};

// A HOME that is unset or relative is ignored in favour of the passwd entry of the effective user;
// empty when neither gives an absolute path.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir[0] == '/') return entry->pw_dir;
    return "";
}

// The profile folders a profiles.ini of root names, as they are there.
std::vector<std::string> profilesOf(const fs::path& root) {
    std::vector<std::string> profiles;
    const auto ini = smallFile((root / "profiles.ini").string(), kMaxProfilesIni);
    if (!ini) return profiles;
    std::istringstream lines(*ini);
    std::string line, path;
    bool relative = true, inProfile = false;
    // A section is complete only at the next heading or at the end of the file, since Path and
    // IsRelative may come in either order. The reset keeps one section's values out of the next.
    const auto flush = [&] {
        if (inProfile && !path.empty()) {
            const fs::path folder = relative ? root / path : fs::path(path);
            std::error_code error;
            // A profile that the file still names but whose folder is gone is left out.
            if (fs::is_directory(folder, error)) profiles.push_back(folder.lexically_normal().string());
        }
        path.clear();
        relative = true;
    };
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with('[')) {
            flush();
            // "[Profile0]" counts; "[General]" and "[Install...]" do not, so their keys are never
            // taken for a profile.
            inProfile = line.starts_with("[Profile");
        } else if (line.starts_with("Path=")) {
            path = line.substr(5);
        } else if (line.starts_with("IsRelative=")) {
            // Any value but "0" means relative to root, as does a section without this key.
            relative = line.substr(11) != "0";
        }
    }
    // The last section has no heading after it to trigger this.
    flush();
    return profiles;
}

}  // namespace

void addNssStores(TrustStores& stores, const Anchor& anchor) {
    const std::string home = homeFolder();
    if (home.empty()) {
        stores.push_back(skippedStore("NSS databases", "no home folder known (HOME is not set)"));
        return;
    }
    // Run as root for another user's HOME (sudo keeping HOME): files of
    // root's would then stand in that user's databases.
    if (const long long owner = ownerOf(home); owner >= 0 && owner != geteuid()) {
        stores.push_back(skippedStore("NSS databases in " + home, "that folder belongs to " +
                                                                     userName(static_cast<uid_t>(owner)) +
                                                                     ": run pellwick trust as that user"));
        return;
    }
    // When certutil is missing the stores are still added, and each gives the reason through
    // unreadable().
    const auto certutil = std::make_shared<const FoundProgram>(findProgram("certutil"));
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks.
    const fs::path configHome = config && config[0] == '/' ? fs::path(config) : fs::path(home) / ".config";
    const fs::path h(home);

    // Added whether it exists or not, since add() can create it; the snap and flatpak folders
    // below are added only where they exist.
    stores.push_back(std::make_unique<NssDatabase>("NSS database", (h / ".pki/nssdb").string(), certutil, anchor));
    for (const fs::path& other : {h / "snap/chromium/current/.pki/nssdb", h / ".var/app/org.chromium.Chromium/.pki/nssdb"})
        if (std::error_code error; fs::is_directory(other, error))
            stores.push_back(std::make_unique<NssDatabase>("NSS database", other.string(), certutil, anchor));

    struct Program {
        const char* name;
        std::vector<fs::path> roots;
    };
    const Program programs[] = {
        {"Firefox",
         {h / ".mozilla/firefox", configHome / "mozilla/firefox", h / "snap/firefox/common/.mozilla/firefox",
          h / ".var/app/org.mozilla.firefox/.mozilla/firefox", h / ".var/app/org.mozilla.firefox/config/mozilla/firefox"}},
        {"Thunderbird",
         {h / ".thunderbird", h / "snap/thunderbird/common/.thunderbird", h / ".var/app/org.mozilla.Thunderbird/.thunderbird"}},
    };
    for (const Program& program : programs) {
        // Keyed by the resolved path, so a profile reached through two roots or a symbolic link
        // becomes one store; the set starts afresh for each program.
        std::set<std::string> seen;
        for (const fs::path& root : program.roots)
            for (const std::string& profile : profilesOf(root)) {
                std::error_code error;
                const std::string real = fs::canonical(profile, error).string();
                // If the path cannot be resolved, the unresolved one serves as the key.
                if (!seen.insert(error ? profile : real).second) continue;
                stores.push_back(
                    std::make_unique<NssDatabase>(std::string(program.name) + " profile", profile, certutil, anchor));
            }
        // Only for Firefox is a lack of profiles reported; without Thunderbird profiles nothing is
        // added.
        if (seen.empty() && std::string_view(program.name) == "Firefox")
            stores.push_back(skippedStore("Firefox profiles", "none found in " + home +
                                                                  " (~/.mozilla/firefox, ~/.config/mozilla/firefox, snap, flatpak)"));
    }
}

}  // namespace pwcli
