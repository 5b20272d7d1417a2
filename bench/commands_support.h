// What the command benchmarks share: the built plug-in loaded through the
// stand-in host, the PKCS#12 containers made by the openssl tool at bench
// time, the thread counts, and a random source that can be made repeatable.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace benchmark {
class State;
}
namespace pwhost {
class Plugin;
}

namespace pwbench {

// The plug-in of this build (or the bundle named by PELLWICK_BUNDLE), loaded
// and initialised once for the whole run, as a host does.
pwhost::Plugin& plugin();

struct BenchData {
    std::filesystem::path dir;
    std::string password;
    std::string modern;  // AES-256-CBC, PBKDF2, 2048 iterations (openssl's default export)
    std::string legacy;  // 3DES key, RC2-40 certificates (openssl pkcs12 -export -legacy)
    std::filesystem::path modernFile() const { return dir / "modern.p12"; }
    std::filesystem::path legacyFile() const { return dir / "legacy.p12"; }
    std::filesystem::path passwordFile() const { return dir / "password"; }
};

// Made once per run in PELLWICK_BENCH_DATA (or a fresh temporary folder):
// a 2048-bit key and its certificate, exported twice by `openssl pkcs12`.
const BenchData& data();

// 1, 2, 4, 8, capped at the machine's core count, which is added when it is
// smaller than 8 and not in the list already.
std::vector<int> threadCounts();
int largestThreadCount();

// The command line of this build (PELLWICK_CLI overrides it).
std::filesystem::path cliPath();
// The folder of the bench sources (for the Python peer's script).
std::filesystem::path sourceDir();

// Two ways of doing one job, timed in turns within one benchmark (the first
// of each pair alternates), so that a machine that speeds up or slows down
// during the run weighs on both alike. Per repetition it reports each side's
// mean time per job, "ratio", the median over the pairs of peer / ours (above
// 1: ours is faster), and "mean_ratio", the peer's total time / ours; Google
// Benchmark then gives the median of each over the repetitions.
class Pairs {
public:
    using Clock = std::chrono::steady_clock;

    // Whether the peer goes first in this iteration.
    bool peerFirst() const { return (count_ % 2) == 1; }
    // Times one job of either side.
    template <class Job>
    double time(Job&& job) {
        const auto start = Clock::now();
        job();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    // Times one job of each side in this iteration's order and adds the
    // pair; answers our side's time.
    template <class Ours, class Peer>
    double timePair(Ours&& ours, Peer&& peer) {
        double o = 0, p = 0;
        if (peerFirst()) {
            p = time(peer);
            o = time(ours);
        } else {
            o = time(ours);
            p = time(peer);
        }
        add(o, p);
        return o;
    }
    void add(double ours, double peer) {
        ours_ += ours;
        peer_ += peer;
        ++count_;
        if (ours > 0) ratios_.push_back(peer / ours);
    }
    // Whether the two sides' outputs of a job agreed (checked outside the
    // timed jobs, for every pair and once before them).
    void check(bool same) {
        if (!same) ++disagreements_;
    }
    // The counters, once the repetition is done; "disagree" counts the
    // checks that failed.
    void report(benchmark::State& state, const char* oursName, const char* peerName) const;

private:
    double ours_ = 0;
    double peer_ = 0;
    uint64_t count_ = 0;
    uint64_t disagreements_ = 0;
    std::vector<double> ratios_;
};

// A repetition is never skipped: Google Benchmark 1.7 stops the whole run
// when some repetitions of a benchmark were skipped and others were not.
// What could not be measured, or outputs that disagree, show in the
// counters "failed" and "disagree", which the report turns into a failed
// line and a failing status.
void reportFailed(benchmark::State& state, bool failed);
void reportDisagreements(benchmark::State& state, uint64_t disagreements);

// One thread against many in alternating phases of about phaseSeconds: a
// phase of one thread calling, then a phase of `threads` threads calling at
// once (the first of each pair alternates), `pairs` times. The threads are
// made once for all the phases, as a host's processes outlive their calls:
// what a thread sets up once (libcrypto's random generator of the thread,
// its malloc arena) is then no cost of the calls of one phase. A phase measures
// each thread's CPU time (CLOCK_THREAD_CPUTIME_ID), its wall time and its
// voluntary context switches (getrusage RUSAGE_THREAD, a thread that waits
// on a lock or sleeps), all over its calls. On a machine whose speed moves
// from second to second, one pair's two phases see nearly the same machine,
// and CPU time leaves out the time a thread was not running at all.
struct PairedPhases {
    double cpuRatio = 0;     // median over the pairs of one thread's CPU time per call / many threads'
    double wallRatio = 0;    // the same of each thread's calls per second of wall time, many / one
    double vcswPerCall = 0;  // median of the many threads' voluntary context switches per call
    double offCpu = 0;       // median share of the many threads' wall time they were not on a processor
    double cpuMsOne = 0;     // median CPU time per call, one thread and many
    double cpuMsMany = 0;
};
PairedPhases pairedPhases(int threads, double phaseSeconds, int pairs, const std::function<void()>& call);
// The figures as the benchmark's counters.
void reportPaired(benchmark::State& state, const PairedPhases& figures);

// Runs argv (looked up on PATH) to its end with no input, its output into
// the file out (or thrown away); answers its exit status (-1 when it could
// not be started or did not exit normally).
int runProcess(const std::vector<std::string>& argv, const char* out = "/dev/null");

// Whether two processes did the same job, given what each wrote on its
// standard output (and what they wrote into the bench's folder).
using SameJob = bool (*)(const std::string& ours, const std::string& peer);
// The same certificate, and the same key in whatever form each writes it.
bool sameContainerJob(const std::string& ours, const std::string& peer);
// Each side made a certificate and the private key it belongs to (each its
// own random key).
bool bothMadeACertificate(const std::string& ours, const std::string& peer);

// Ours and the peer's process in turns, each run whole: every repetition
// first runs each once and compares what they wrote (same), then times runs
// with no output, every exit status checked ("disagree" counts what failed).
void processes(benchmark::State& state, std::vector<std::string> ours, std::vector<std::string> peer, SameJob same);

// A repeatable random source for libcrypto: while installed, every random
// byte that libcrypto hands out in this process (the plug-in shares the
// process's libcrypto) comes from a generator reset by reseed(). Two runs
// reseeded alike make the same keys, so key generation costs them the same
// and what remains between them is everything else.
class RepeatableRandom {
public:
    RepeatableRandom();   // installs the generator
    ~RepeatableRandom();  // gives libcrypto its own generator back
    RepeatableRandom(const RepeatableRandom&) = delete;
    RepeatableRandom& operator=(const RepeatableRandom&) = delete;
    void reseed(uint64_t seed);
};

}  // namespace pwbench
