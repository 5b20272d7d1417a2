// trust install, uninstall and status: the authority's certificate into the
// stores found here, out of them again, or where it is; one line per store,
// each written as soon as its store is done (some tools take a while).
#include <cstdio>

#include "AuthorityHome.h"
#include "Subcommands.h"
#include "TrustStore.h"

namespace pwcli {
namespace {

class Skipped : public TrustStore {
public:
    Skipped(std::string label, std::string reason) : label_(std::move(label)), reason_(std::move(reason)) {}
    std::string label() const override { return label_; }
    std::string unreadable() override { return reason_; }
    std::string unchangeable(TrustAction) override { return reason_; }
    Found find() override { return {Presence::Unknown, reason_}; }
    std::string add() override { return ""; }
    void remove() override {}

private:
    std::string label_;
    std::string reason_;
};

struct Tally {
    bool failed = false;  // a change failed
    int read = 0;         // stores whose presence was told
    bool lacking = false; // one of those lacks the anchor
};

std::string outcome(TrustStore& store, const TrustArgs& args, Tally& tally) {
    if (const std::string why = store.unreadable(); !why.empty()) return "skipped (" + why + ")";
    const Found found = store.find();
    if (found.presence == Presence::Unknown) return "skipped (" + found.detail + ")";
    ++tally.read;
    const bool trusted = found.presence == Presence::Trusted;
    const std::string partly = found.detail.empty() ? "" : " (" + found.detail + ")";
    switch (args.action) {
        case TrustAction::Status:
            tally.lacking = tally.lacking || !trusted;
            return trusted ? "trusted" : "not trusted" + partly;
        case TrustAction::Install:
            if (trusted) return "already trusted";
            break;
        case TrustAction::Uninstall:
            if (found.presence == Presence::Absent) return "not there";
            break;
    }
    if (const std::string why = store.unchangeable(args.action); !why.empty()) return "skipped (" + why + ")";
    if (args.action == TrustAction::Install) return args.dryRun ? store.plannedAdd() : store.add();
    if (args.dryRun) return "would remove";
    store.remove();
    return "removed";
}

}  // namespace

std::unique_ptr<TrustStore> skippedStore(std::string label, std::string reason) {
    return std::make_unique<Skipped>(std::move(label), std::move(reason));
}

int runTrust(const TrustArgs& args) {
    const Subcommand self = Subcommand::Trust;
    const std::string folder = args.issuerDir ? *args.issuerDir : homeWithAuthority(self, args.homeDir);
    const Anchor anchor = readAnchor(self, folder);
    // Through C's streams, as all the command line writes; each line out as soon as it is known.
    const auto say = [](const std::string& line) {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    };
    say("authority " + anchor.facts.subject + " (SHA-256 " + anchor.facts.fingerprint + ") of " + folder);
    Tally tally;
    for (const auto& store : trustStores(anchor)) {
        std::string said;
        try {
            said = outcome(*store, args, tally);
        } catch (const StoreFailure& e) {
            tally.failed = true;
            said = std::string("failed (") + e.what() + ")";
        }
        say(store->label() + ": " + said);
    }
    if (args.action == TrustAction::Status) return tally.read > 0 && !tally.lacking ? 0 : 1;
    return tally.failed ? 1 : 0;
}

}  // namespace pwcli
