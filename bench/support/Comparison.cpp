/*
 * Runs the registered Google Benchmark cases, prints the usual console table, and then prints how
 * our throughput compares with each peer's. The collector keeps one bytes-per-second figure per
 * benchmark name while the table is printed; once the run is over, the names are split into side,
 * comparison and size, and entries that differ only in side are paired. A ratio above 1 means the
 * pellwick side moved more bytes per second.
 */
#include "Comparison.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unistd.h>
#include <vector>

#include "loader/HostCallback.h"
#include "PA_Interface.h"

namespace pwbench {

namespace {

struct Name {
    std::string side, comparison, size;
};

// Cuts at the first two slashes and drops what follows a third, so
// "pellwick/encrypt/16MiB/real_time" gives "pellwick", "encrypt" and "16MiB". With fewer than two
// slashes it returns false and leaves name untouched.
bool split(const std::string& full, Name& name) {
    size_t a = full.find('/'), b = full.find('/', a + 1);
    if (a == std::string::npos || b == std::string::npos) return false;
    name = {full.substr(0, a), full.substr(a + 1, b - a - 1), full.substr(b + 1)};
    if (size_t extra = name.size.find('/'); extra != std::string::npos) name.size.resize(extra);
    return true;
}

// The console table as usual, and each benchmark's throughput kept: the
// median of its repetitions, or its single run.
class Collector : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that piped lines start with their text.
    Collector() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A failed run leaves no figure, so its pair gets no ratio line.
            if (run.error_occurred) continue;
            auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) continue;
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // With repetitions, the single iterations are passed over and only the median
            // aggregate counts. The run name lacks the aggregate's "_median" suffix, so both kinds
            // share one key format that split can read.
            if (single || median) throughput[run.run_name.str()] = rate->second.value;
        }
    }
    std::map<std::string, double> throughput;
};

}  // namespace

void initialiseKit() {
    pwhost::initialiseLinkedKit(FourDPackex);
}

int runComparisons(int argc, char** argv, const std::string& mainSize) {
    // Initialize takes the flags it knows out of argv; whatever is left is reported as
    // unrecognised and ends the run before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    // Sizes by their bytes, so that the lines come largest first and those of
    // the smallest size just above the main ones.
    auto bytesOf = [](const std::string& size) {
        double n = std::atof(size.c_str());
        // atof stops at the unit, so "16MiB" gives 16 * 2^20 = 16777216.
        if (size.find("GiB") != std::string::npos) return n * (1 << 30);
        if (size.find("MiB") != std::string::npos) return n * (1 << 20);
        if (size.find("KiB") != std::string::npos) return n * (1 << 10);
        return n;
    };
    std::vector<std::pair<double, std::string>> others;
    std::vector<std::string> main;
    for (const auto& [full, ours] : collector.throughput) {
        Name name;
        if (!split(full, name) || name.side != "pellwick") continue;
        for (const auto& [peerFull, peer] : collector.throughput) {
            Name peerName;
            // The check on peer also keeps the division below from dividing by zero.
            if (!split(peerFull, peerName) || peerName.side == "pellwick" || peerName.comparison != name.comparison ||
                peerName.size != name.size || peer <= 0)
                continue;
            char line[256];
            if (name.size == mainSize) {
                std::snprintf(line, sizeof line, "ratio %s %.2f", name.comparison.c_str(), ours / peer);
                main.push_back(line);
            } else {
                std::snprintf(line, sizeof line, "ratio-%s %s %.2f", name.size.c_str(), name.comparison.c_str(),
                              ours / peer);
                others.emplace_back(bytesOf(name.size), line);
            }
        }
    }
    // Being stable, the sort leaves lines of equal size in the map's name order.
    std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::fflush(stdout);
    for (const auto& [bytes, line] : others) std::printf("%s\n", line.c_str());
    for (const auto& line : main) std::printf("%s\n", line.c_str());
    return 0;
}

}  // namespace pwbench
