// What the host has handed out and not yet taken back: handles, texts,
// variables and picture references. Tests read it to prove ownership.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace pwhost {

enum class Resource { Handle, Text, Variable, Picture, Count };

class Ledger {
public:
    static Ledger& instance();

    void opened(Resource kind, const void* id);
    // A close of something not live (a double free, a foreign address) is kept
    // as a fault and answers false: the caller then must not free it.
    bool closed(Resource kind, const void* id);
    // Closes id if it is live; otherwise nothing, and no fault: for what may
    // be the host's or the plug-in's own (a variable record the kit made
    // itself is not in the ledger; its storage is).
    void closeIfLive(Resource kind, const void* id);
    // A misuse found by a host service (a handle used after disposal, ...).
    void fault(std::string what);

    size_t live(Resource kind) const;
    bool isLive(Resource kind, const void* id) const;
    // How many times id was closed since it was last opened (1 after one disposal).
    size_t closings(Resource kind, const void* id) const;
    std::vector<std::string> faults() const;

    struct Snapshot {
        std::array<size_t, static_cast<size_t>(Resource::Count)> live{};
        size_t faults = 0;
    };
    Snapshot snapshot() const;
    // True when exactly the same number of each resource is live as at the snapshot and no fault was added.
    bool balancedSince(const Snapshot& before) const;
    std::string describe() const;

private:
    struct Entry {
        bool live = false;
        size_t closings = 0;
    };
    // The ids are spread over shards by address, each under a lock of its
    // own: a call makes and checks some eighty entries, most of them in a
    // burst as it starts, and threads calling at once would otherwise queue
    // on one lock (and sleep there).
    static constexpr size_t kShards = 256;
    struct alignas(64) Shard {
        mutable std::mutex mutex;
        std::array<std::unordered_map<const void*, Entry>, static_cast<size_t>(Resource::Count)> entries;
        std::array<size_t, static_cast<size_t>(Resource::Count)> live{};
    };
    Shard& shardOf(const void* id) const;
    std::array<size_t, static_cast<size_t>(Resource::Count)> liveCounts() const;

    // Each made when first used (never freed, as the ledger is not): a run
    // of the command line makes one call, which touches about seventy of
    // them, and making all 256 at once wrote some 100 KB, a page fault each
    // 4 KB, at every start.
    mutable std::array<std::atomic<Shard*>, kShards> shards_{};
    mutable std::mutex faultsMutex_;
    std::vector<std::string> faults_;
};

inline Ledger& ledger() { return Ledger::instance(); }

}  // namespace pwhost
