// Where acme issue keeps its account key: a folder private to the user
// (0700, the user's own), the key in it 0600, never printed. The same folder
// gives the same account on the next run.
#pragma once

#include <functional>
#include <string>

#include "Arguments.h"
#include "UsageError.h"

namespace pwhost {
class Plugin;
}

namespace pwcli {

inline constexpr const char* kAccountKeyFile = "account-key.pem";

// --account, else $XDG_DATA_HOME/pellwick/acme, else ~/.local/share/pellwick/acme.
std::string accountFolder(Subcommand about, const AcmeOrderArgs& order);

// The folder's key, or a new P-256 key (the plug-in's ACME_KEY) written
// there first. Throws UsageError for a folder or key file that other users
// can reach, or that is not the user's own, and for one that cannot be read.
std::string accountKey(Subcommand about, pwhost::Plugin& plugin, const std::string& folder,
                       const std::function<void(const std::string&)>& progress);

}  // namespace pwcli
