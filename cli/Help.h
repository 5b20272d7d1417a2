// The words the command line shows: usage lines, help pages, version.
#pragma once

#include <string_view>

#include "UsageError.h"

namespace pwcli {

std::string_view usageLine(Subcommand about);
std::string_view helpText(Subcommand about);
std::string_view versionText();

}  // namespace pwcli
