// A run that cannot start or finish its work for reasons on the caller's side
// (a bad argument, a file that cannot be read or written). It ends the run
// with status 2, and the usage line of the subcommand concerned follows the
// message where the arguments themselves were at fault; a file, a directory
// or a password that fails (a full disk, a read-only file system) is told
// alone.
#pragma once

#include <stdexcept>
#include <string>

namespace pwcli {

enum class Subcommand { None, MakeCertificate, P12ToPem, MakeAuthority, Authority, Trust, PemToP12, AcmeIssue, AcmeRenew };

class UsageError : public std::runtime_error {
public:
    enum class Shown { WithUsage, Alone };
    UsageError(Subcommand about, const std::string& message, Shown shown = Shown::WithUsage)
        : std::runtime_error(message), about_(about), shown_(shown) {}
    Subcommand about() const { return about_; }
    bool showsUsage() const { return shown_ == Shown::WithUsage; }

private:
    Subcommand about_;
    Shown shown_;
};

}  // namespace pwcli
