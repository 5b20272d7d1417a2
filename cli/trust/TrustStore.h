// One trust store as trust install, uninstall and status see it: where it
// is, whether it holds the authority, and the changes. Trust.cpp runs the
// same steps on each and says in one line what came of them.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Anchor.h"
#include "Arguments.h"

namespace pwcli {

enum class Presence {
    Absent,   // not there
    Partial,  // there, but not trusted as it should be (detail says how)
    Trusted,
    Unknown,  // could not be told (detail says why): the store is skipped
};

struct Found {
    Presence presence = Presence::Absent;
    std::string detail;
};

// A store's tool failed, or the store is not as the change should have left it.
class StoreFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TrustStore {
public:
    virtual ~TrustStore() = default;
    // "Firefox profile /home/u/.mozilla/firefox/x.default"
    virtual std::string label() const = 0;
    // Why it cannot even be read (a tool missing); "" when it can.
    virtual std::string unreadable() = 0;
    // Why it cannot be changed as action would (no permission); "" when it can.
    virtual std::string unchangeable(TrustAction action) = 0;
    // Whether it holds the anchor; what is found is kept for the changes.
    virtual Found find() = 0;
    // What was done ("added"; "created, added"). Throw StoreFailure.
    virtual std::string add() = 0;
    virtual void remove() = 0;
    // What add would do, for --dry-run.
    virtual std::string plannedAdd() const { return "would add"; }
};

using TrustStores = std::vector<std::unique_ptr<TrustStore>>;

// A store that was looked for and is not used: its line says why.
std::unique_ptr<TrustStore> skippedStore(std::string label, std::string reason);

// The platform's stores for anchor, in the order their lines are shown.
TrustStores trustStores(const Anchor& anchor);

}  // namespace pwcli
