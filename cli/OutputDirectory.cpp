/*
 * Opens and probes the output directory in one constructor, turning either failure into a
 * UsageError.
 */
#include "OutputDirectory.h"

namespace pwcli {

PreparedDirectory::PreparedDirectory(Subcommand about, const std::string& dir) : shown_(dir) {
    if (const auto failure = dir_.open(dir)) {
        if (failure->creating) throw UsageError(about, "cannot create directory " + failure->level + ": " + failure->reason);
        throw UsageError(about, "cannot open directory " + failure->level + ": " + failure->reason);
    }
    // dir_ is complete by now, so a throw here still runs its destructor, which removes the levels
    // just made.
    if (const SystemError error = dir_.probe()) throw UsageError(about, "cannot write in directory " + dir + ": " + *error);
}

}  // namespace pwcli
