// The --san values as people type them. A bare value is read by its look: a
// host name (localhost), an IPv4 or IPv6 address (127.0.0.1, ::1), an email
// address (user@host), a URI (scheme://...); a prefixed one (DNS:, IP:,
// email:, URI:) is taken as it is. Each is checked before anything is made,
// so that a refused name is named with the rule it breaks; the plug-in still
// judges every name it is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "UsageError.h"

namespace pwcli {

// The prefixed form the plug-in takes. Throws UsageError for about, naming
// the value and why it is refused.
std::string altNameFromInput(Subcommand about, std::string_view text);

// Why the plug-in would refuse the prefixed name, or nothing. Host names
// outside ASCII are left to the plug-in, which converts them first.
std::optional<std::string> altNameFault(std::string_view prefixed);

// Whether altNameFault judges the name, or leaves it to the plug-in alone.
bool checkedHere(std::string_view prefixed);

}  // namespace pwcli
