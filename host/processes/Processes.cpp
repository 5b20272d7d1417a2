#include "processes/Processes.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace pwhost {

struct ProcessRecord {
    // The slice timer raises the flag from a thread of its own; the yield
    // count is written by the process's own thread alone and read by others.
    std::atomic<uint32_t> sliceFlag{0};
    std::atomic<uint64_t> yieldCount{0};
    // Guarded by the scheduler's mutex.
    bool started = false;   // runs the body of a Process
    bool queued = false;    // has asked for the baton
    bool finished = false;
    int children = 0;       // Processes it started that are not joined yet
    uint64_t crossings = 0; // yields that reached the host
    ProcessRecord* creator = nullptr;
    std::exception_ptr failure;

    std::atomic<uint32_t>& sliceOver() { return sliceFlag; }
    std::atomic<uint64_t>& yieldCallCount() { return yieldCount; }
};

namespace {

using Clock = std::chrono::steady_clock;

struct Scheduler {
    std::mutex mutex;
    std::condition_variable changed;  // holder, queue or slice changed
    ProcessRecord* holder = nullptr;  // null: the baton is free
    std::deque<ProcessRecord*> waiting;
    uint64_t turn = 0;                // counts hand-overs, so the timer knows its slice is stale
    Clock::time_point sliceStart;
    std::chrono::microseconds slice{4000};
    bool timerStarted = false;
};

// Never destroyed: the slice timer is detached and may outlive main().
Scheduler& scheduler() {
    static Scheduler* s = new Scheduler;
    return *s;
}

thread_local ProcessRecord tFree;                 // a thread that was not started as a Process
thread_local ProcessRecord* tStarted = nullptr;   // a Process's own thread

ProcessRecord& current() { return tStarted ? *tStarted : tFree; }

// The baton to `next` (null: free); a slice flag belongs to the turn that
// ends or begins. Caller holds the mutex.
void giveTo(Scheduler& s, ProcessRecord* next) {
    if (s.holder) s.holder->sliceOver().store(0, std::memory_order_relaxed);
    s.holder = next;
    if (next) next->sliceOver().store(0, std::memory_order_relaxed);
    ++s.turn;
    s.sliceStart = Clock::now();
    s.changed.notify_all();
}

void handOn(Scheduler& s) {
    ProcessRecord* next = nullptr;
    if (!s.waiting.empty()) {
        next = s.waiting.front();
        s.waiting.pop_front();
    }
    giveTo(s, next);
}

void takeBaton(Scheduler& s, std::unique_lock<std::mutex>& lock, ProcessRecord& me) {
    if (s.holder == &me) return;
    me.queued = true;
    if (!s.holder) {
        giveTo(s, &me);
        return;
    }
    s.waiting.push_back(&me);
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.holder == &me; });
}

// Raises the holder's flag once it has held the baton for a slice while
// another process waits; sleeps otherwise.
void runSliceTimer(Scheduler& s) {
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.changed.wait(lock, [&] {
            return s.holder && !s.waiting.empty() && !s.holder->sliceOver().load(std::memory_order_relaxed);
        });
        uint64_t turn = s.turn;
        if (s.changed.wait_until(lock, s.sliceStart + s.slice, [&] { return s.turn != turn; })) continue;
        if (s.holder && !s.waiting.empty()) s.holder->sliceOver().store(1, std::memory_order_relaxed);
    }
}

void startTimerOnce(Scheduler& s) {
    if (s.timerStarted) return;
    s.timerStarted = true;
    std::thread([&s] { runSliceTimer(s); }).detach();
}

}  // namespace

uint64_t yieldCalls() { return current().yieldCallCount().load(std::memory_order_relaxed); }

const std::atomic<uint64_t>& currentYieldCount() { return current().yieldCount; }

uint64_t yieldsIntoHost() {
    Scheduler& s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    return current().crossings;
}

void endTimeSlice() { current().sliceOver().store(1, std::memory_order_relaxed); }

void setTimeSlice(std::chrono::microseconds slice) {
    Scheduler& s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.slice = slice;
    s.changed.notify_all();
}

std::chrono::microseconds timeSlice() {
    Scheduler& s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.slice;
}

void yieldAbsolute() {
    Scheduler& s = scheduler();
    ProcessRecord& me = current();
    std::unique_lock<std::mutex> lock(s.mutex);
    ++me.crossings;
    if (s.holder != &me) {
        // A thread outside the turns never gets its flag raised; nothing to do.
        me.sliceOver().store(0, std::memory_order_relaxed);
        return;
    }
    if (s.waiting.empty()) {
        me.sliceOver().store(0, std::memory_order_relaxed);
        s.sliceStart = Clock::now();
        return;
    }
    s.waiting.push_back(&me);
    handOn(s);
    s.changed.wait(lock, [&] { return s.holder == &me; });
}

Process::Process(std::function<void()> body) : record_(std::make_shared<ProcessRecord>()) {
    Scheduler& s = scheduler();
    ProcessRecord& me = current();
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        startTimerOnce(s);
        // The caller takes its turns from now on, so the new process runs
        // only when the caller yields or waits.
        takeBaton(s, lock, me);
        ++me.children;
        record_->started = true;
        record_->creator = &me;
    }
    thread_ = std::thread([record = record_, body = std::move(body)] {
        Scheduler& s = scheduler();
        tStarted = record.get();
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            takeBaton(s, lock, *record);
        }
        std::exception_ptr failure;
        try {
            body();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(s.mutex);
        record->failure = failure;
        record->finished = true;
        handOn(s);
    });
    // Ready when the constructor returns: the new process waits for its turn.
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&] { return record_->queued; });
}

Process::~Process() {
    try {
        join();
    } catch (...) {
    }
}

void Process::join() {
    if (!thread_.joinable()) return;
    Scheduler& s = scheduler();
    ProcessRecord& me = current();
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        bool inTurns = s.holder == &me;
        if (inTurns && !record_->finished) handOn(s);
        s.changed.wait(lock, [&] { return record_->finished; });
        ProcessRecord* creator = record_->creator;
        if (creator) --creator->children;
        record_->creator = nullptr;
        if (inTurns) {
            // A free thread leaves the turns with its last Process joined.
            if (me.started || me.children > 0)
                takeBaton(s, lock, me);
            else if (s.holder == &me)
                handOn(s);
        }
    }
    thread_.join();
    if (record_->failure) std::rethrow_exception(record_->failure);
}

bool Process::finished() const {
    Scheduler& s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    return record_->finished;
}

uint64_t Process::yieldCalls() const { return record_->yieldCallCount().load(std::memory_order_relaxed); }

namespace {

// Made once per unit of work of a long loop, so the common case is cheap: the
// call is counted, and the host's turns are entered only when the slice
// timer has raised the flag.
void yieldService(EngineBlock& block) {
    ProcessRecord& me = current();
    // Only this thread writes its count: a load and a store, not a locked add.
    me.yieldCount.store(me.yieldCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (me.sliceFlag.load(std::memory_order_relaxed)) yieldAbsolute();
    block.fError = eER_NoErr;
}

}  // namespace

void serveProcesses(Services& services) { services.add(EX_YIELD_ABSOLUTE, yieldService); }

}  // namespace pwhost
