#include "commands_support.h"

#include <benchmark/benchmark.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "loader/Plugin.h"

namespace pwbench {
namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::filesystem::path dataDir() {
    if (const char* chosen = std::getenv("PELLWICK_BENCH_DATA"); chosen && *chosen) {
        std::filesystem::create_directories(chosen);
        return chosen;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "pellwick-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

BenchData makeData() {
    BenchData d;
    d.dir = dataDir();
    d.password = "pellwick-bench";
    const std::string dir = "'" + d.dir.string() + "'";
    {
        std::ofstream(d.passwordFile()) << d.password << "\n";
    }
    if (!std::filesystem::exists(d.modernFile()) || !std::filesystem::exists(d.legacyFile())) {
        run("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=pellwick-bench -days 365 -keyout " + dir +
            "/key.pem -out " + dir + "/cert.pem");
        const std::string common = "openssl pkcs12 -export -inkey " + dir + "/key.pem -in " + dir +
                                   "/cert.pem -passout file:" + dir + "/password -out " + dir;
        run(common + "/modern.p12");
        run(common + "/legacy.p12 -legacy");
    }
    d.modern = readFile(d.modernFile());
    d.legacy = readFile(d.legacyFile());
    return d;
}

// xoshiro256**, seeded through splitmix64: fast, and plenty for finding primes.
struct Generator {
    uint64_t s[4]{};

    static uint64_t splitmix(uint64_t& x) {
        uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    void seed(uint64_t x) {
        for (auto& word : s) word = splitmix(x);
    }
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t next() {
        const uint64_t result = rotl(s[1] * 5, 7) * 9;
        const uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
};

Generator generator;

int randomBytes(unsigned char* out, int count) {
    for (int i = 0; i < count; i += 8) {
        const uint64_t word = generator.next();
        const int n = std::min(8, count - i);
        for (int k = 0; k < n; ++k) out[i + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    return 1;
}
int ignoreSeed(const void*, int) { return 1; }
int ignoreAdd(const void*, int, double) { return 1; }
int ready() { return 1; }

const RAND_METHOD kRepeatable = {ignoreSeed, randomBytes, nullptr, ignoreAdd, randomBytes, ready};

struct Tally {
    uint64_t calls = 0;
    double cpu = 0;
    double wall = 0;
    long voluntarySwitches = 0;
};

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One phase: `threads` threads calling until phaseSeconds have passed.
Tally phase(int threads, double phaseSeconds, const std::function<void()>& call) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<Tally> tallies(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            rusage before{}, after{};
            getrusage(RUSAGE_THREAD, &before);
            const double cpu = threadCpuSeconds();
            const auto wall = std::chrono::steady_clock::now();
            Tally& t = tallies[static_cast<size_t>(i)];
            while (!stop.load(std::memory_order_relaxed)) {
                call();
                ++t.calls;
            }
            t.cpu = threadCpuSeconds() - cpu;
            t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
            getrusage(RUSAGE_THREAD, &after);
            t.voluntarySwitches = after.ru_nvcsw - before.ru_nvcsw;
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    go.store(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(phaseSeconds));
    stop.store(true);
    for (std::thread& t : pool) t.join();
    Tally all;
    for (const Tally& t : tallies) {
        all.calls += t.calls;
        all.cpu += t.cpu;
        all.wall += t.wall;
        all.voluntarySwitches += t.voluntarySwitches;
    }
    return all;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

PairedPhases pairedPhases(int threads, double phaseSeconds, int pairs, const std::function<void()>& call) {
    std::vector<double> cpuRatios, wallRatios, switches, offCpu, cpuOne, cpuMany;
    for (int k = 0; k < pairs; ++k) {
        Tally one, many;
        if (k % 2 == 0) {
            one = phase(1, phaseSeconds, call);
            many = phase(threads, phaseSeconds, call);
        } else {
            many = phase(threads, phaseSeconds, call);
            one = phase(1, phaseSeconds, call);
        }
        if (one.calls == 0 || many.calls == 0) continue;
        const double oneCpu = one.cpu / static_cast<double>(one.calls);
        const double manyCpu = many.cpu / static_cast<double>(many.calls);
        cpuRatios.push_back(oneCpu / manyCpu);
        cpuOne.push_back(oneCpu * 1e3);
        cpuMany.push_back(manyCpu * 1e3);
        // Each thread's calls per second of its own wall time.
        wallRatios.push_back((static_cast<double>(many.calls) / many.wall) / (static_cast<double>(one.calls) / one.wall));
        switches.push_back(static_cast<double>(many.voluntarySwitches) / static_cast<double>(many.calls));
        offCpu.push_back(1 - many.cpu / many.wall);
    }
    return {median(cpuRatios), median(wallRatios), median(switches), median(offCpu), median(cpuOne), median(cpuMany)};
}

void reportPaired(benchmark::State& state, const PairedPhases& f) {
    state.counters["cpu_ratio"] = f.cpuRatio;
    state.counters["wall_ratio"] = f.wallRatio;
    state.counters["vcsw_per_call"] = f.vcswPerCall;
    state.counters["off_cpu_share"] = f.offCpu;
    state.counters["cpu_ms_one"] = f.cpuMsOne;
    state.counters["cpu_ms_many"] = f.cpuMsMany;
}

pwhost::Plugin& plugin() {
    static pwhost::Plugin loaded([] {
        const char* chosen = std::getenv("PELLWICK_BUNDLE");
        return std::filesystem::path(chosen && *chosen ? chosen : PELLWICK_BUNDLE);
    }());
    return loaded;
}

const BenchData& data() {
    static const BenchData made = makeData();
    return made;
}

std::vector<int> threadCounts() {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> counts;
    for (int n : {1, 2, 4, 8})
        if (n <= cores) counts.push_back(n);
    if (cores < 8 && counts.back() != cores) counts.push_back(cores);
    return counts;
}

int largestThreadCount() { return threadCounts().back(); }

std::filesystem::path cliPath() {
    const char* chosen = std::getenv("PELLWICK_CLI");
    return chosen && *chosen ? chosen : PELLWICK_CLI;
}

std::filesystem::path sourceDir() { return PELLWICK_BENCH_SOURCE_DIR; }

void Pairs::report(benchmark::State& state, const char* oursName, const char* peerName) const {
    if (count_ == 0) return;
    state.counters[std::string(oursName) + "_ms"] = 1e3 * ours_ / static_cast<double>(count_);
    state.counters[std::string(peerName) + "_ms"] = 1e3 * peer_ / static_cast<double>(count_);
    state.counters["mean_ratio"] = peer_ / ours_;
    std::vector<double> sorted = ratios_;
    if (sorted.empty()) return;
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    state.counters["ratio"] =
        sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

RepeatableRandom::RepeatableRandom() {
    generator.seed(0);
    RAND_set_rand_method(&kRepeatable);
}

RepeatableRandom::~RepeatableRandom() { RAND_set_rand_method(RAND_OpenSSL()); }

void RepeatableRandom::reseed(uint64_t seed) { generator.seed(seed); }

}  // namespace pwbench
