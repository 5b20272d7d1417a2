/*
 * Tracks ids as they are opened and closed, keyed by kind and address, in shards made on first
 * use. opened, closed and closeIfLive change an entry and its shard's live count together under
 * that shard's lock, so liveCounts can add up the shards without walking their entries. Faults sit
 * apart under faultsMutex_. Entries stay after a close, which lets closings answer for an id that
 * is already gone.
 */
#include "ledger/Ledger.h"

#include <cstdint>
#include <cstdio>
#include <memory>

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

Ledger::Shard& Ledger::shardOf(const void* id) const {
    // Allocations are at least 16-byte aligned; the multiplication spreads
    // the remaining bits over the top ones.
    const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id) >> 4) * 0x9E3779B97F4A7C15ULL;
    static_assert(kShards == 256, "the top eight bits pick the shard");
    std::atomic<Shard*>& slot = shards_[static_cast<size_t>(bits >> 56)];
    // Acquire pairs with the release in the exchange below, so a shard seen here is fully
    // constructed.
    Shard* shard = slot.load(std::memory_order_acquire);
    if (shard) return *shard;
    // Made on first use, once: the thread that loses the race keeps the winner's.
    auto made = std::make_unique<Shard>();
    // A failed exchange loads the winner's pointer into shard, and made then deletes the unused
    // one.
    if (slot.compare_exchange_strong(shard, made.get(), std::memory_order_acq_rel)) return *made.release();
    return *shard;
}

// Locks one shard at a time, so while other threads open and close ids the sums need not match any
// single instant.
std::array<size_t, static_cast<size_t>(Resource::Count)> Ledger::liveCounts() const {
    std::array<size_t, static_cast<size_t>(Resource::Count)> live{};
    for (const std::atomic<Shard*>& slot : shards_) {
        const Shard* shard = slot.load(std::memory_order_acquire);
        if (!shard) continue;
        std::lock_guard lock(shard->mutex);
        for (size_t k = 0; k < live.size(); ++k) live[k] += shard->live[k];
    }
    return live;
}

void Ledger::opened(Resource kind, const void* id) {
    Shard& shard = shardOf(id);
    std::lock_guard lock(shard.mutex);
    Entry& e = shard.entries[index(kind)][id];
    // Opening an id that is already live must not count it twice.
    if (!e.live) ++shard.live[index(kind)];
    e.live = true;
    e.closings = 0;
}

bool Ledger::closed(Resource kind, const void* id) {
    Shard& shard = shardOf(id);
    {
        std::lock_guard lock(shard.mutex);
        auto& map = shard.entries[index(kind)];
        auto it = map.find(id);
        if (it != map.end() && it->second.live) {
            it->second.live = false;
            ++it->second.closings;
            --shard.live[index(kind)];
            return true;
        }
        // A second close of a known id raises its closings to 2; an address never opened gets no
        // entry.
        if (it != map.end()) ++it->second.closings;
    }
    // The shard's lock is already released, so faultsMutex_ is not taken while it is held.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %p released but not live", name(kind), id);
    fault(buf);
    return false;
}

void Ledger::closeIfLive(Resource kind, const void* id) {
    Shard& shard = shardOf(id);
    std::lock_guard lock(shard.mutex);
    auto& map = shard.entries[index(kind)];
    auto it = map.find(id);
    if (it == map.end() || !it->second.live) return;
    it->second.live = false;
    ++it->second.closings;
    --shard.live[index(kind)];
}

void Ledger::fault(std::string what) {
    std::lock_guard lock(faultsMutex_);
    faults_.push_back(std::move(what));
}

size_t Ledger::live(Resource kind) const { return liveCounts()[index(kind)]; }

bool Ledger::isLive(Resource kind, const void* id) const {
    Shard& shard = shardOf(id);
    std::lock_guard lock(shard.mutex);
    auto& map = shard.entries[index(kind)];
    // find adds nothing, so asking about an unknown address leaves the map as it was.
    auto it = map.find(id);
    return it != map.end() && it->second.live;
}

size_t Ledger::closings(Resource kind, const void* id) const {
    Shard& shard = shardOf(id);
    std::lock_guard lock(shard.mutex);
    auto& map = shard.entries[index(kind)];
    auto it = map.find(id);
    return it == map.end() ? 0 : it->second.closings;
}

std::vector<std::string> Ledger::faults() const {
    std::lock_guard lock(faultsMutex_);
    return faults_;
}

Ledger::Snapshot Ledger::snapshot() const {
    Snapshot s;
    s.live = liveCounts();
    std::lock_guard lock(faultsMutex_);
    s.faults = faults_.size();
    return s;
}

bool Ledger::balancedSince(const Snapshot& before) const {
    const Snapshot now = snapshot();
    // Only totals are compared: one handle closed and a different one opened since the snapshot
    // still balance.
    return now.live == before.live && now.faults == before.faults;
}

std::string Ledger::describe() const {
    const auto live = liveCounts();
    std::string out;
    for (size_t k = 0; k < live.size(); ++k) {
        out += name(static_cast<Resource>(k));
        // With one text live the line reads "handles live: 0; texts live: 1; variables live: 0;
        // pictures live: 0; " and then the faults.
        out += "s live: " + std::to_string(live[k]) + "; ";
    }
    const std::vector<std::string> all = faults();
    out += "faults: " + std::to_string(all.size());
    for (auto& f : all) out += "\n  " + f;
    return out;
}

}  // namespace pwhost
