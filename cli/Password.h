// Where a container's password comes from. It never travels on the command
// line, where other users of the machine could read it.
#pragma once

#include <string>

#include "Arguments.h"

namespace pwcli {

// The password of a container to open, as UTF-8. A file or standard input
// gives its first line without the line end; an environment variable its
// whole value; with no source given, a terminal on standard input is asked
// without echo ("Password for FILE: ", shown naming file) and anything else
// means the empty password. Throws UsageError for about.
std::string readPassword(Subcommand about, const PasswordChoice& choice, const std::string& file);

// The password of a container to write: as readPassword, but a terminal is
// asked twice, and the two answers must agree.
std::string readNewPassword(Subcommand about, const PasswordChoice& choice, const std::string& file);

// Whether the password comes from none of the options and no terminal can
// be asked: then it is empty.
bool emptyByDefault(const PasswordChoice& choice);

// The note a run gives when the container it writes has the empty password,
// which producers allow and anyone who has the file can open.
void noteEmptyPassword(std::string_view subcommand, const PasswordChoice& choice);

}  // namespace pwcli
