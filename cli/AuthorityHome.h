// The authority's home: the one folder per user where make-authority puts
// the authority when no folder is named, and from which make-certificate
// --authority issues and trust takes the certificate it installs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "UsageError.h"

namespace pwcli {

// The variable that names the home instead of the platform's folder.
inline constexpr std::string_view kHomeVariable = "PELLWICK_HOME";

// Where the home is when none is named, as help says it.
#ifdef _WIN32
inline constexpr std::string_view kHomeDescription = "%LOCALAPPDATA%\\pellwick, or where PELLWICK_HOME names";
#else
inline constexpr std::string_view kHomeDescription =
    "$XDG_DATA_HOME/pellwick, by default ~/.local/share/pellwick, or where PELLWICK_HOME names";
#endif

struct AuthorityHome {
    std::string path;
    std::string from;  // what chose it: "--home", "PELLWICK_HOME", "~/.local/share/pellwick", ...
    bool exists = false;
};

// --home DIR, else PELLWICK_HOME, else the platform's folder. Throws
// UsageError when none is known, or when the folder is there but is not
// private: another user owns it or can write in it.
AuthorityHome findHome(Subcommand about, const std::optional<std::string>& option);

// The first of the authority's files the folder holds, or nothing.
std::optional<std::string> authorityFileIn(const std::string& folder);

// The home of a run that issues from it or trusts its authority: throws
// UsageError when it holds no authority yet.
std::string homeWithAuthority(Subcommand about, const std::optional<std::string>& option);

}  // namespace pwcli
