/*
 * Picks the authority's folder from the option, the environment or the platform's data folder, in
 * that order, and has the choice checked for privacy whichever it was. findHome accepts a folder
 * that is not there yet and records that in exists; homeWithAuthority builds on it and also
 * demands that an authority file be present. Refusals are thrown as UsageError.
 */
#include "AuthorityHome.h"

#include <cstdlib>
#include <filesystem>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include "AuthorityFiles.h"
#include "PrivateFolder.h"

namespace pwcli {

AuthorityHome findHome(Subcommand about, const std::optional<std::string>& option) {
    AuthorityHome home;
    if (option) {
        // getenv needs a terminated string, hence the copy of the view. A variable set to nothing
        // counts as unset and falls through to the platform's folder.
        home = {*option, "--home"};
    } else if (const char* named = std::getenv(std::string(kHomeVariable).c_str()); named && *named) {
        home = {named, std::string(kHomeVariable)};
    } else {
        const DataFolder data = userDataFolder();
        if (data.path.empty())
            throw UsageError(about, "no folder for the authority's home is known here: give --home DIR or set " +
                                        std::string(kHomeVariable));
        home = {(std::filesystem::path(data.path) / "pellwick").string(), data.from + "/pellwick"};
    }
    const FolderCheck check = checkPrivateFolder(home.path);
    if (!check.fault.empty())
        throw UsageError(about, "the authority's home " + home.path + " (" + home.from + ") is refused: " + check.fault);
    home.exists = check.exists;
    return home;
}

std::optional<std::string> authorityFileIn(const std::string& folder) {
    for (const std::string_view name : {kAuthorityCertificateFile, kAuthorityKeyFile}) {
        const std::filesystem::path file = std::filesystem::path(folder) / std::string(name);
        // With an error code the look does not throw. A failure other than absence gives a type
        // that differs from not_found, so an entry that cannot be examined counts as held.
        std::error_code error;
        // A dangling link counts: it stands where the file would go.
        if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found)
            return file.string();
    }
    return std::nullopt;
}

namespace {

// Under sudo, root's home is not the one the user made the authority in.
std::string sudoHint() {
#ifndef _WIN32
    const char* user = std::getenv("SUDO_USER");
    if (geteuid() != 0 || !user || !*user) return "";
    if (const passwd* entry = getpwnam(user))
        return "; run through sudo, name the authority of " + std::string(user) + ": --issuer " +
               std::string(entry->pw_dir) + "/.local/share/pellwick";
#endif
    return "";
}

}  // namespace

std::string homeWithAuthority(Subcommand about, const std::optional<std::string>& option) {
    const AuthorityHome home = findHome(about, option);
    // Either file is enough to pass; whether both are there and belong together is not looked at
    // here.
    if (!home.exists || !authorityFileIn(home.path))
        throw UsageError(about, "the authority's home " + home.path + " (" + home.from +
                                    ") holds no authority yet: pellwick make-authority makes one there" + sudoHint());
    return home.path;
}

}  // namespace pwcli
