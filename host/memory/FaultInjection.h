// The one place every host allocation (handle, text, variable storage) asks
// whether it should fail, so tests can exhaust the host's memory on purpose.
// A test build of the plug-in asks the same of each of its operator new calls
// through a selector only the stand-in host serves (SI_SHOULD_FAIL_ALLOCATION).
//
// Control is per thread: only allocations made on the thread that armed a
// failure are counted, so other threads of the process are never disturbed.
#pragma once

#include <cstdint>

namespace pwhost {

// Asked by every host allocation; counts it when a host failure is armed.
bool allocationShouldFail();
// Asked by each operator new of a test build of the plug-in.
bool pluginAllocationShouldFail();

enum class AllocationSide { Host, Plugin };

// Arms a failure of the k-th allocation on that side from now on (1: the
// next one) on the calling thread. Once: only that allocation fails; lasting:
// it and every later one fail. k = 0 disarms that side.
enum class FailureSpan { Once, Lasting };
void failAllocation(AllocationSide side, uint64_t k, FailureSpan span = FailureSpan::Once);
void disarmAllocationFailures();  // both sides, calling thread
// Allocations asked about on that side since it was last armed.
uint64_t allocationsCounted(AllocationSide side);
// Whether an armed failure has been answered since it was armed.
bool allocationFailed(AllocationSide side);

// Arms one side for a scope; disarms both when it goes.
class ScopedAllocationFailure {
public:
    ScopedAllocationFailure(AllocationSide side, uint64_t k, FailureSpan span = FailureSpan::Once) : side_(side) {
        failAllocation(side, k, span);
    }
    ~ScopedAllocationFailure() { disarmAllocationFailures(); }
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;

    bool failed() const { return allocationFailed(side_); }
    uint64_t counted() const { return allocationsCounted(side_); }

private:
    AllocationSide side_;
};

}  // namespace pwhost
