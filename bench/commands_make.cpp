// MAKE_CERTIFICATE through the stand-in host against the same libcrypto calls
// made directly, at 1024 and 2048 bits, and from several threads at once.
//
// Key generation is random in length (a 2048-bit key takes 265 ms on average
// here, with a standard deviation of two thirds of that). The comparison that
// the ratios use
// reseeds a repeatable random source before each call, iteration i of every
// repetition with seed i on both sides: both then make the same keys, and the
// difference is what the command adds. The unseeded pair, with libcrypto's own
// random source, interleaved, is kept as a cross-check.
#include <benchmark/benchmark.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "baseline.h"
#include "Call.h"
#include "commands_registry.h"
#include "commands_support.h"
#include "loader/Plugin.h"

namespace pwbench {
namespace {

constexpr int32_t kDigest = 3;  // SHA-256
constexpr int32_t kDays = 365;
// Host arrays carry an element 0; the subject starts at element 1.
const std::vector<std::string> kNames = {"", "CN", "O"};
const std::vector<std::string> kValues = {"", "pellwick-bench.example", "Pellwick"};

void prepare(pwhost::Call& call, int32_t bits) {
    call.addLongint(kDigest);
    call.addLongint(bits);
    call.addLongint(kDays);
    call.addTextArray(kNames);
    call.addTextArray(kValues);
    for (int i = 0; i < 4; ++i) call.addText(std::string_view{});
}

baseline::CertificatePem commandOnce(int32_t bits) {
    pwhost::Call call;
    prepare(call, bits);
    call.run(plugin(), 2);
    return {call.text(6), call.text(7), call.text(8), call.text(9)};
}

baseline::CertificatePem libcryptoOnce(int32_t bits) {
    return baseline::makeCertificate(kDigest, bits, kDays, kNames, kValues);
}

bool complete(const baseline::CertificatePem& out) {
    return !out.request.empty() && !out.certificate.empty() && !out.publicKey.empty() && !out.privateKey.empty();
}

// From one seed both sides must make the same key and request (the
// certificates carry the time they were made); unseeded, each its own.
bool sameJob(const baseline::CertificatePem& ours, const baseline::CertificatePem& floor, bool seeded) {
    if (!complete(ours) || !complete(floor)) return false;
    return !seeded ||
           (ours.privateKey == floor.privateKey && ours.publicKey == floor.publicKey && ours.request == floor.request);
}

bool sameJobFromOneSeed(int32_t bits) {
    RepeatableRandom random;
    random.reseed(7);
    const baseline::CertificatePem ours = commandOnce(bits);
    random.reseed(7);
    return sameJob(ours, libcryptoOnce(bits), true);
}

baseline::CertificatePem outputsOf(pwhost::Call& call) { return {call.text(6), call.text(7), call.text(8), call.text(9)}; }

void perThreadRate(benchmark::State& state) {
    state.counters["calls_per_thread_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

// The command and the baseline in turns, every pair's outputs compared;
// seeded, iteration i of each repetition gives both sides seed i.
template <bool Seeded>
void makeVersusLibcrypto(benchmark::State& state, int32_t bits) {
    Pairs pairs;
    if (Seeded) pairs.check(sameJobFromOneSeed(bits));
    std::optional<RepeatableRandom> random;
    if (Seeded) random.emplace();
    uint64_t seed = 0;
    for (auto _ : state) {
        pwhost::Call call;
        prepare(call, bits);
        baseline::CertificatePem peer;
        auto command = [&] {
            if (random) random->reseed(seed);
            return pairs.time([&] { call.run(plugin(), 2); });
        };
        auto floor = [&] {
            if (random) random->reseed(seed);
            return pairs.time([&] { peer = libcryptoOnce(bits); });
        };
        double ours = 0, theirs = 0;
        if (pairs.peerFirst()) {
            theirs = floor();
            ours = command();
        } else {
            ours = command();
            theirs = floor();
        }
        ++seed;
        pairs.add(ours, theirs);
        state.SetIterationTime(ours);
        pairs.check(sameJob(outputsOf(call), peer, Seeded));
    }
    pairs.report(state, "command", "libcrypto");
}

void makeCommandThreads(benchmark::State& state, int32_t bits) {
    Pairs timer;
    uint64_t incomplete = 0;
    for (auto _ : state) {
        pwhost::Call call;
        prepare(call, bits);
        state.SetIterationTime(timer.time([&] { call.run(plugin(), 2); }));
        if (!complete(outputsOf(call))) ++incomplete;
    }
    perThreadRate(state);
    reportDisagreements(state, incomplete);
}

// One thread's CPU time per call against the most threads', in paired phases.
void makeThreadsPaired(benchmark::State& state) {
    const Plan plan = plans();
    std::atomic<uint64_t> incomplete{0};
    PairedPhases figures;
    for (auto _ : state)
        figures = pairedPhases(largestThreadCount(), plan.phaseSeconds, plan.makePhasePairs, [&incomplete] {
            pwhost::Call call;
            prepare(call, 1024);
            call.run(plugin(), 2);
            if (!complete(outputsOf(call))) ++incomplete;
        });
    reportPaired(state, figures);
    reportDisagreements(state, incomplete.load());
}

void add(const std::string& name, void (*body)(benchmark::State&, int32_t), int32_t bits, int64_t iterations,
         int repetitions, int threads = 1) {
    laterTimed(name, {iterations, repetitions, threads}, body, bits);
}

void registerMake() {
    const Plan plan = plans();
    for (int32_t bits : {1024, 2048}) {
        const std::string size = std::to_string(bits);
        const int64_t seeded = bits == 1024 ? plan.make1024Iterations : plan.make2048Iterations;
        add("make_vs_libcrypto/" + size, makeVersusLibcrypto<true>, bits, seeded, plan.makeRepetitions);
        const int64_t unseeded = bits == 1024 ? plan.unseeded1024Iterations : plan.unseeded2048Iterations;
        const int unseededReps = bits == 1024 ? plan.unseeded1024Repetitions : plan.unseeded2048Repetitions;
        add("make_vs_libcrypto_unseeded/" + size, makeVersusLibcrypto<false>, bits, unseeded, unseededReps);
    }
    // Threads make different keys each (libcrypto's own random source); the
    // 1024-bit size keeps the run short.
    for (int threads : threadCounts())
        add("make_command_threads/1024", makeCommandThreads, 1024, plan.make1024ThreadIterations,
            plan.threadRepetitions, threads);
    later([] {
        benchmark::RegisterBenchmark("make_threads_paired/1024", makeThreadsPaired)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    });
}

const Registrar registrar(registerMake);

}  // namespace
}  // namespace pwbench
