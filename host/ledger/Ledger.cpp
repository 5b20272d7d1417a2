#include "ledger/Ledger.h"

#include <cstdio>

namespace pwhost {

namespace {
const char* name(Resource kind) {
    switch (kind) {
        case Resource::Handle: return "handle";
        case Resource::Text: return "text";
        case Resource::Variable: return "variable";
        case Resource::Picture: return "picture";
        default: return "?";
    }
}
size_t index(Resource kind) { return static_cast<size_t>(kind); }
}  // namespace

Ledger& Ledger::instance() {
    static Ledger* ledger = new Ledger;  // never destroyed: plug-in code may run during exit
    return *ledger;
}

void Ledger::opened(Resource kind, const void* id) {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[index(kind)][id];
    if (!e.live) ++live_[index(kind)];
    e.live = true;
    e.closings = 0;
}

bool Ledger::closed(Resource kind, const void* id) {
    std::lock_guard lock(mutex_);
    auto& map = entries_[index(kind)];
    auto it = map.find(id);
    if (it == map.end() || !it->second.live) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s %p released but not live", name(kind), id);
        faults_.emplace_back(buf);
        if (it != map.end()) ++it->second.closings;
        return false;
    }
    it->second.live = false;
    ++it->second.closings;
    --live_[index(kind)];
    return true;
}

void Ledger::fault(std::string what) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(what));
}

size_t Ledger::live(Resource kind) const {
    std::lock_guard lock(mutex_);
    return live_[index(kind)];
}

bool Ledger::isLive(Resource kind, const void* id) const {
    std::lock_guard lock(mutex_);
    auto& map = entries_[index(kind)];
    auto it = map.find(id);
    return it != map.end() && it->second.live;
}

size_t Ledger::closings(Resource kind, const void* id) const {
    std::lock_guard lock(mutex_);
    auto& map = entries_[index(kind)];
    auto it = map.find(id);
    return it == map.end() ? 0 : it->second.closings;
}

std::vector<std::string> Ledger::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

Ledger::Snapshot Ledger::snapshot() const {
    std::lock_guard lock(mutex_);
    Snapshot s;
    s.live = live_;
    s.faults = faults_.size();
    return s;
}

bool Ledger::balancedSince(const Snapshot& before) const {
    std::lock_guard lock(mutex_);
    return live_ == before.live && faults_.size() == before.faults;
}

std::string Ledger::describe() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (size_t k = 0; k < live_.size(); ++k) {
        out += name(static_cast<Resource>(k));
        out += "s live: " + std::to_string(live_[k]) + "; ";
    }
    out += "faults: " + std::to_string(faults_.size());
    for (auto& f : faults_) out += "\n  " + f;
    return out;
}

}  // namespace pwhost
