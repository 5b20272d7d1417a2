// acme issue and acme renew where the build has no HTTPS client (libcurl):
// the Windows command line and the cross builds.
#include "Subcommands.h"

namespace pwcli {

int runAcmeIssue(const AcmeIssueArgs&) {
    throw UsageError(Subcommand::AcmeIssue, "this build of pellwick has no HTTPS client: acme runs in the Linux build", UsageError::Shown::Alone);
}

int runAcmeRenew(const AcmeRenewArgs&) {
    throw UsageError(Subcommand::AcmeRenew, "this build of pellwick has no HTTPS client: acme runs in the Linux build", UsageError::Shown::Alone);
}

}  // namespace pwcli
