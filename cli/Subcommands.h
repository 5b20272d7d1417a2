// The subcommands. Each returns the exit status: 0 when every output of
// the command came back, 1 when one or more came back empty (the reason on
// stderr); caller-side faults throw UsageError.
#pragma once

#include "Arguments.h"

namespace pwcli {

int runMakeCertificate(const MakeCertificateArgs& args);
int runP12ToPem(const P12ToPemArgs& args);
int runMakeAuthority(const MakeAuthorityArgs& args);

}  // namespace pwcli
