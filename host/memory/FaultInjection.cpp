#include "memory/FaultInjection.h"


namespace pwhost {

namespace {

// One side's countdown. Nothing is counted while it is not armed.
struct Countdown {
    uint64_t failAt = 0;  // 0: not armed
    uint64_t counted = 0;
    bool lasting = false;
    bool failed = false;

    bool next() {
        if (failAt == 0) return false;
        ++counted;
        bool fail = lasting ? counted >= failAt : counted == failAt;
        failed = failed || fail;
        return fail;
    }
};

struct ThreadFaults {
    Countdown host;
    Countdown plugin;
    Countdown& of(AllocationSide side) { return side == AllocationSide::Host ? host : plugin; }
};

// Per thread, so that a test that exhausts memory on its own thread leaves
// every other thread's calls alone, and no lock is needed.
ThreadFaults& faults() {
    thread_local ThreadFaults state;
    return state;
}

}  // namespace

bool allocationShouldFail() { return faults().host.next(); }

bool pluginAllocationShouldFail() { return faults().plugin.next(); }

void failAllocation(AllocationSide side, uint64_t k, FailureSpan span) {
    faults().of(side) = Countdown{k, 0, span == FailureSpan::Lasting, false};
}

void disarmAllocationFailures() {
    faults().host = Countdown{};
    faults().plugin = Countdown{};
}

uint64_t allocationsCounted(AllocationSide side) { return faults().of(side).counted; }

bool allocationFailed(AllocationSide side) { return faults().of(side).failed; }

}  // namespace pwhost
