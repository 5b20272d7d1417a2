// The stores of a Linux machine, each kind in its unit: the system's
// store, the user's NSS databases, the cacerts of each Java.
#pragma once

#include <optional>
#include <string>

#include "TrustStore.h"

namespace pwcli {

void addSystemStore(TrustStores& stores, const Anchor& anchor);
void addNssStores(TrustStores& stores, const Anchor& anchor);
void addJavaStores(TrustStores& stores, const Anchor& anchor);

// A file's bytes, if it is a regular file of at most limit bytes.
std::optional<std::string> smallFile(const std::string& path, size_t limit);

// What a change that needs root says, with the command that makes it.
std::string needsRoot(const Anchor& anchor, TrustAction action);

}  // namespace pwcli
