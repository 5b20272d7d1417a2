// Where the container's password comes from. It never travels on the command
// line, where other users of the machine could read it.
#pragma once

#include <string>

#include "Arguments.h"

namespace pwcli {

// The password as UTF-8. A file or standard input gives its first line
// without the line end; an environment variable its whole value; with no
// source given, a terminal on standard input is asked without echo and
// anything else means the empty password. Throws UsageError.
std::string readPassword(const P12ToPemArgs& args);

}  // namespace pwcli
