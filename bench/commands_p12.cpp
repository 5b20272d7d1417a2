// P12_TO_PEM through the stand-in host against the same libcrypto calls made
// directly, on a modern and a legacy container, and from several threads at
// once. Only the command call is timed: the host's making of the parameters
// and its reading back of the texts stay outside, as they are the host's.
#include <benchmark/benchmark.h>

#include <string>

#include "baseline.h"
#include "Call.h"
#include "commands_registry.h"
#include "commands_support.h"
#include "loader/Plugin.h"

namespace pwbench {
namespace {

const std::string& container(bool legacy) { return legacy ? data().legacy : data().modern; }

void prepare(pwhost::Call& call, const std::string& der) {
    call.addBlob(der);
    call.addText(std::string_view(data().password));
    call.addText(std::string_view{});
    call.addText(std::string_view{});
}

baseline::ContainerPem libcryptoOnce(const std::string& der) {
    return baseline::p12ToPem(reinterpret_cast<const uint8_t*>(der.data()), der.size(), data().password.c_str());
}

// Both sides must give the same texts, else they are not doing the same job.
bool sameJob(benchmark::State& state, const std::string& der) {
    pwhost::Call call;
    prepare(call, der);
    call.run(plugin(), 1);
    const baseline::ContainerPem floor = libcryptoOnce(der);
    if (call.text(3).empty() || call.text(4).empty()) {
        state.SkipWithError("P12_TO_PEM gave empty outputs");
        return false;
    }
    if (call.text(3) != floor.certificate || call.text(4) != floor.privateKey) {
        state.SkipWithError("P12_TO_PEM and the libcrypto baseline disagree");
        return false;
    }
    return true;
}

void perThreadRate(benchmark::State& state) {
    state.counters["calls_per_thread_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

// The command and the baseline in turns.
void p12VersusLibcrypto(benchmark::State& state, bool legacy) {
    const std::string& der = container(legacy);
    if (!sameJob(state, der)) return;
    Pairs pairs;
    for (auto _ : state) {
        pwhost::Call call;
        prepare(call, der);
        double ours = 0, peer = 0;
        auto command = [&] { call.run(plugin(), 1); };
        auto floor = [&] { benchmark::DoNotOptimize(libcryptoOnce(der)); };
        if (pairs.peerFirst()) {
            peer = pairs.time(floor);
            ours = pairs.time(command);
        } else {
            ours = pairs.time(command);
            peer = pairs.time(floor);
        }
        pairs.add(ours, peer);
        state.SetIterationTime(ours);
    }
    pairs.report(state, "command", "libcrypto");
}

void p12CommandThreads(benchmark::State& state) {
    const std::string& der = data().modern;
    if (!sameJob(state, der)) return;
    Pairs timer;
    for (auto _ : state) {
        pwhost::Call call;
        prepare(call, der);
        state.SetIterationTime(timer.time([&] { call.run(plugin(), 1); }));
    }
    perThreadRate(state);
}

void p12LibcryptoThreads(benchmark::State& state) {
    const std::string& der = data().modern;
    if (!sameJob(state, der)) return;
    Pairs timer;
    for (auto _ : state) state.SetIterationTime(timer.time([&] { benchmark::DoNotOptimize(libcryptoOnce(der)); }));
    perThreadRate(state);
}

void p12LibcryptoOwnContextThreads(benchmark::State& state) {
    const std::string& der = data().modern;
    const baseline::ThreadContext own;
    if (libcryptoOnce(der).privateKey.empty()) {
        state.SkipWithError("no key with a library context of the thread's own");
        return;
    }
    Pairs timer;
    for (auto _ : state) state.SetIterationTime(timer.time([&] { benchmark::DoNotOptimize(libcryptoOnce(der)); }));
    perThreadRate(state);
}

void registerP12() {
    const Plan plan = plans();
    for (bool legacy : {false, true}) {
        benchmark::RegisterBenchmark(legacy ? "p12_vs_libcrypto/legacy" : "p12_vs_libcrypto/modern",
                                     p12VersusLibcrypto, legacy)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(plan.p12Iterations)
            ->Repetitions(plan.p12Repetitions)
            ->ReportAggregatesOnly(true);
    }
    // Throughput per thread, each thread calling on its own, all at once.
    for (int threads : threadCounts()) {
        for (auto [name, body] : {std::pair{"p12_command_threads/modern", &p12CommandThreads},
                                  std::pair{"p12_libcrypto_threads/modern", &p12LibcryptoThreads},
                                  std::pair{"p12_libcrypto_own_context_threads/modern", &p12LibcryptoOwnContextThreads}}) {
            benchmark::RegisterBenchmark(name, body)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Threads(threads)
                ->Iterations(plan.p12ThreadIterations)
                ->Repetitions(plan.threadRepetitions)
                ->ReportAggregatesOnly(true);
        }
    }
}

const Registrar registrar(registerP12);

}  // namespace
}  // namespace pwbench
