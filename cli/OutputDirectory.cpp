#include "OutputDirectory.h"

namespace pwcli {
namespace {

[[noreturn]] void fail(Subcommand about, const std::string& message) {
    throw UsageError(about, message, UsageError::Shown::Alone);
}

}  // namespace

PreparedDirectory::PreparedDirectory(Subcommand about, const std::string& dir) : shown_(dir) {
    if (const auto failure = dir_.open(dir)) {
        if (failure->creating) fail(about, "cannot create directory " + failure->level + ": " + failure->reason);
        fail(about, "cannot open directory " + failure->level + ": " + failure->reason);
    }
    // Refused rather than written: another user could replace the new
    // private key, or read nothing but swap in a key of their own.
    if (const SystemError error = dir_.othersCanReplace())
        fail(about, "refusing directory " + dir + ": " + *error +
                        "; give a directory only you can write in (chmod go-w) or a sticky one");
    if (const SystemError error = dir_.probe()) fail(about, "cannot write in directory " + dir + ": " + *error);
}

}  // namespace pwcli
