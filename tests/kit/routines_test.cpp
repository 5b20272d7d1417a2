// The kit calls a host routine only where the table the host handed over
// holds the routine's whole slot: an older host's table is shorter (fSize),
// and what lies past its end is not the host's.
#include <cstddef>

#include "4DPluginAPI.h"
#include "fixtures/ValuesTest.h"

namespace {

class ShortTableTest : public ValuesTest {
protected:
    // The stand-in host's own table, cut to `size` bytes as an older host's.
    void handOver(size_t size) {
        table_ = pwhost::hostRoutines();
        table_.fSize = static_cast<uint32_t>(size);
        gCall4D = &table_;
    }
    void TearDown() override {
        gCall4D = &pwhost::hostRoutines();
        ValuesTest::TearDown();
    }
    PA_HostRoutines table_{};
};

}  // namespace

TEST_F(ShortTableTest, ARoutineIsCalledOnlyWhereItsWholeSlotIsInTheTable) {
    const size_t slot = offsetof(PA_HostRoutines, NewHandle);
    const struct {
        size_t size;
        bool called;
    } cases[] = {
        {slot, false},                        // ends where the slot begins
        {slot + 4, false},                    // ends inside the slot
        {slot + sizeof(table_.NewHandle), true},
        {sizeof(PA_HostRoutines), true},
    };
    for (const auto& c : cases) {
        handOver(c.size);
        PA_Handle handle = PA_NewHandle(8);
        EXPECT_EQ(handle != nullptr, c.called) << "table of " << c.size << " bytes";
        // Given back through the whole table: DisposeHandle lies past a cut one.
        if (handle) pwhost::hostRoutines().DisposeHandle(handle);
    }
}
