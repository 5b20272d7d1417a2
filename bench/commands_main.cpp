// The command benchmarks' program: registers every benchmark of the
// commands_*.cpp files, then runs Google Benchmark as usual.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

#include "commands_registry.h"

namespace pwbench {

// A function-local static is built at its first use, so the Registrar objects of other files can
// push into it during static initialisation, whichever file comes first.
std::vector<Registration>& registrations() {
    static std::vector<Registration> all;
    return all;
}

namespace {

std::vector<std::function<void()>>& benchmarks() {
    static std::vector<std::function<void()>> all;
    return all;
}

}  // namespace

void later(std::function<void()> registration) { benchmarks().push_back(std::move(registration)); }

Plan plans() {
    Plan plan;
    const char* quick = std::getenv("PELLWICK_BENCH_QUICK");
    // Unset, empty or starting with 0 keeps the full plan.
    if (!quick || !*quick || *quick == '0') return plan;
    // Integer division with a floor of one: 200 calls become 20, while 6 would become 0 and is
    // raised to 1.
    auto cut = [](auto& n) { n = std::max<std::remove_reference_t<decltype(n)>>(1, n / 10); };
    cut(plan.p12Iterations);
    cut(plan.p12ThreadIterations);
    cut(plan.make1024Iterations);
    cut(plan.make2048Iterations);
    cut(plan.unseeded1024Iterations);
    cut(plan.unseeded2048Iterations);
    cut(plan.make1024ThreadIterations);
    cut(plan.ceilingKeyIterations);
    cut(plan.ceilingPbkdf2Iterations);
    cut(plan.processIterations);
    cut(plan.makeProcessIterations);
    cut(plan.pythonProcessIterations);
    plan.p12PhasePairs = plan.makePhasePairs = 3;
    plan.p12Repetitions = plan.threadRepetitions = plan.makeRepetitions = 3;
    plan.unseeded1024Repetitions = plan.unseeded2048Repetitions = 3;
    plan.processRepetitions = plan.makeProcessRepetitions = plan.pythonProcessRepetitions = 3;
    return plan;
}

}  // namespace pwbench

int main(int argc, char** argv) {
    // --reverse: the benchmarks in the reverse of the program's order.
    bool reverse = false;
    // The other arguments slide down over --reverse, which ReportUnrecognizedArguments would
    // otherwise refuse.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--reverse")
            reverse = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // The shortened list needs its closing null again; kept is at most the old argc, so the write
    // stays in bounds.
    argv[argc] = nullptr;
    // These calls fill benchmarks() through later; nothing reaches Google Benchmark before the
    // loop below, so the order can still be reversed in between.
    for (auto registration : pwbench::registrations()) registration();
    auto& all = pwbench::benchmarks();
    if (reverse) std::reverse(all.begin(), all.end());
    for (const auto& registration : all) registration();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
