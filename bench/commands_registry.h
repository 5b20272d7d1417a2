// How many runs each command benchmark makes, and the registration of the
// benchmarks (their thread counts are known only at run time).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pwbench {

struct Plan {
    // Calls per repetition, and repetitions (the medians are over these).
    int64_t p12Iterations = 200;
    int p12Repetitions = 10;
    int64_t p12ThreadIterations = 100;  // per thread
    int threadRepetitions = 5;
    // Key generation: with the repeatable random source each repetition makes
    // the same keys on both sides, so few repetitions settle.
    int64_t make1024Iterations = 24;
    int64_t make2048Iterations = 6;
    int makeRepetitions = 8;
    // With libcrypto's own random source: different keys every time.
    int64_t unseeded1024Iterations = 25;
    int unseeded1024Repetitions = 12;
    int64_t unseeded2048Iterations = 4;
    int unseeded2048Repetitions = 8;
    // Per thread; a 1024-bit key takes a random time (coefficient of variation
    // 0.29), so one thread's figure, which every ratio divides by, needs many.
    int64_t make1024ThreadIterations = 48;
    // The machine's own scaling (per thread): key generation, PBKDF2.
    int64_t ceilingKeyIterations = 48;
    int64_t ceilingPbkdf2Iterations = 300;
    // Paired phases of one thread and of the most threads (commands_support.h).
    int p12PhasePairs = 15;
    int makePhasePairs = 25;
    double phaseSeconds = 0.2;
    // Whole processes.
    int64_t processIterations = 20;
    int processRepetitions = 15;
    int64_t makeProcessIterations = 20;
    int makeProcessRepetitions = 25;
    int64_t pythonProcessIterations = 5;
    int pythonProcessRepetitions = 10;
};

// The plan, cut to a tenth (at least one run) when PELLWICK_BENCH_QUICK is set.
Plan plans();

// Each file's benchmarks are registered at the start of main (their thread
// counts and plans are known only then), through `later`: main registers
// them in the program's order, or all in reverse with --reverse, so that
// the bench's own test can show that no comparison depends on what ran
// before it.
using Registration = void (*)();
std::vector<Registration>& registrations();

struct Registrar {
    explicit Registrar(Registration r) { registrations().push_back(r); }
};

// One benchmark's registration, made by main in its turn.
void later(std::function<void()> registration);

// How a benchmark timed by hand runs (each iteration sets its own time, in
// milliseconds; only the repetitions' aggregates are reported).
struct Runs {
    int64_t iterations;
    int repetitions;
    int threads = 1;
};

// Registers, later, name running body with args (its own arguments after
// the state) as runs says.
template <class Body, class... Args>
void laterTimed(const std::string& name, Runs runs, Body body, Args... args) {
    later([=] {
        benchmark::RegisterBenchmark(name.c_str(), body, args...)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Threads(runs.threads)
            ->Iterations(runs.iterations)
            ->Repetitions(runs.repetitions)
            ->ReportAggregatesOnly(true);
    });
}

}  // namespace pwbench
