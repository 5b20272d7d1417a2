// Usage lines, help and version text. The option lists come from the option
// table (Options.h).
#pragma once

#include <string>
#include <string_view>

#include "UsageError.h"

namespace pwcli {

std::string usageLine(Subcommand about);  // ends with a line feed
std::string helpText(Subcommand about);
std::string_view versionText();

}  // namespace pwcli
