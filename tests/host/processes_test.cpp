// Host processes: turns under one baton, the slice flag, joining, and
// plug-in conversions yielding on several processes.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "C_TEXT.h"
#include "CBytes.h"
#include "processes/Processes.h"
#include "fixtures/ValuesTest.h"

namespace {

using namespace std::chrono_literals;

// A conversion long enough to yield many times.
void convert(size_t length) {
    CBytes b;
    std::vector<uint8_t> bytes(length, 0x3C);
    b.setBytes(bytes.data(), static_cast<uint32_t>(length));
    C_TEXT t;
    b.toB64Text(&t);
}

class ProcessTest : public ValuesTest {
protected:
    void SetUp() override {
        ValuesTest::SetUp();
        slice_ = pwhost::timeSlice();
        pwhost::setTimeSlice(200us);
    }
    void TearDown() override {
        pwhost::setTimeSlice(slice_);
        ValuesTest::TearDown();
    }
    std::chrono::microseconds slice_{};
};

TEST_F(ProcessTest, AloneTheHostIsNeverAsked) {
    uint64_t calls = pwhost::yieldCalls(), crossings = pwhost::yieldsIntoHost();
    convert(4u << 20);
    EXPECT_EQ(pwhost::yieldCalls() - calls, 4u << 20);
    EXPECT_EQ(pwhost::yieldsIntoHost() - crossings, 0u);
}

TEST_F(ProcessTest, AStartedProcessRunsOnlyWhenItsCreatorYieldsOrWaits) {
    std::atomic<bool> ran{false};
    pwhost::Process p([&] { ran = true; });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(p.finished());
    p.join();
    EXPECT_TRUE(ran.load());
}

// Work between yields is never interleaved with another process's, and a
// process whose slice is over hands the baton to the next waiting one, in
// turn. The slices are ended on purpose (the timer's slice is made long).
TEST_F(ProcessTest, ProcessesTakeTurnsOneAtATime) {
    pwhost::setTimeSlice(std::chrono::seconds(60));
    constexpr int kProcesses = 3, kRounds = 4;
    constexpr size_t kLength = 64u << 10;
    std::atomic<int> running{0};
    std::atomic<bool> overlap{false};
    std::vector<int> order;  // guarded by the baton
    std::vector<std::unique_ptr<pwhost::Process>> processes;
    for (int id = 0; id < kProcesses; ++id) {
        processes.push_back(std::make_unique<pwhost::Process>([&, id] {
            for (int round = 0; round < kRounds; ++round) {
                if (running.fetch_add(1) != 0) overlap = true;
                order.push_back(id);
                auto until = std::chrono::steady_clock::now() + 200us;
                while (std::chrono::steady_clock::now() < until) {
                }
                running.fetch_sub(1);
                pwhost::endTimeSlice();
                convert(kLength);
            }
        }));
    }
    for (auto& p : processes) {
        p->join();
        EXPECT_EQ(p->yieldCalls(), kRounds * kLength);
    }
    EXPECT_FALSE(overlap.load());
    std::vector<int> inTurn;
    for (int round = 0; round < kRounds; ++round)
        for (int id = 0; id < kProcesses; ++id) inTurn.push_back(id);
    EXPECT_EQ(order, inTurn);
}

TEST_F(ProcessTest, AProcessMayStartAndJoinItsOwn) {
    std::vector<int> order;
    pwhost::Process outer([&] {
        pwhost::Process inner([&] { order.push_back(2); });
        order.push_back(1);
        inner.join();
        order.push_back(3);
    });
    outer.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(ProcessTest, JoinRethrowsWhatTheBodyThrew) {
    pwhost::Process p([] { throw std::runtime_error("body failed"); });
    EXPECT_THROW(p.join(), std::runtime_error);
    EXPECT_TRUE(p.finished());
}

// A thread that never started a process is outside the turns: it converts
// freely while another thread holds the baton, and its yields stay in the kit.
TEST_F(ProcessTest, AThreadOutsideTheTurnsRunsFreely) {
    std::atomic<bool> ran{false};
    pwhost::Process p([&] { ran = true; });
    uint64_t calls = 0, crossings = 1;
    std::thread free([&] {
        uint64_t c = pwhost::yieldCalls(), x = pwhost::yieldsIntoHost();
        convert(1u << 20);
        calls = pwhost::yieldCalls() - c;
        crossings = pwhost::yieldsIntoHost() - x;
    });
    free.join();
    EXPECT_EQ(calls, 1u << 20);
    EXPECT_EQ(crossings, 0u);
    EXPECT_FALSE(ran.load());
    p.join();
    EXPECT_TRUE(ran.load());
}

}  // namespace
