// A run that cannot start or finish its work for reasons on the caller's side
// (a bad argument, a file that cannot be read or written). It ends the run
// with status 2 and the usage line of the subcommand concerned.
#pragma once

#include <stdexcept>
#include <string>

namespace pwcli {

enum class Subcommand { None, MakeCertificate, P12ToPem, MakeAuthority, AcmeIssue, AcmeRenew };

class UsageError : public std::runtime_error {
public:
    UsageError(Subcommand about, const std::string& message)
        : std::runtime_error(message), about_(about) {}
    Subcommand about() const { return about_; }

private:
    Subcommand about_;
};

}  // namespace pwcli
