// Host processes. Each runs on a thread of its own, but they take turns: a
// process runs only while it holds the baton, and gives it up when it yields
// (PA_YieldAbsolute) after using its time slice, when it waits for another
// process, or when it ends. A slice timer raises the holder's slice flag, and
// only while another process is waiting, so a yield with nothing to do is
// counted and goes no further.
//
// Every thread that calls into the host is a host process; one that was not
// started as a Process (the main thread, a test's own thread) runs freely
// until it starts a Process. From then until it has joined all the
// Processes it started, it holds the baton like the others. Such a thread
// must not block on anything but the host while a Process it started is
// alive: the others run only when the baton holder yields or waits here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "ledger/Services.h"

namespace pwhost {

struct ProcessRecord;

class Process {
public:
    // Starts a host process; `body` runs once the caller gives up the baton.
    // When the constructor returns, the process is waiting for its turn.
    explicit Process(std::function<void()> body);
    // Joins (an exception thrown by the body is dropped here; join() rethrows it).
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits for the body to end, letting the other processes run meanwhile;
    // rethrows what the body threw.
    void join();
    bool finished() const;
    // The yields the body has made so far.
    uint64_t yieldCalls() const;

private:
    std::shared_ptr<ProcessRecord> record_;
    std::thread thread_;
};

// The yields the calling process has made so far (calls of PA_YieldAbsolute).
uint64_t yieldCalls();
// The same count, to be read by another thread while the process goes on.
const std::atomic<uint64_t>& currentYieldCount();
// Of those, the ones that entered the host's turns (its slice flag was raised).
uint64_t yieldsIntoHost();

// Raises the calling process's slice flag now, as the slice timer does when
// the slice is over: its next yield hands on the baton if another waits.
void endTimeSlice();

// The time slice after which the baton holder is asked to yield (default 4 ms).
void setTimeSlice(std::chrono::microseconds slice);
std::chrono::microseconds timeSlice();

// The turn a raised slice flag asks for: gives the baton to the next waiting
// process and takes it back, if the caller holds it and someone is waiting.
void yieldAbsolute();

// This part's service: the yield (EX_YIELD_ABSOLUTE).
void serveProcesses(Services& services);

}  // namespace pwhost
