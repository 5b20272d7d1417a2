/*
 * Gives the command benchmarks their inputs, their measuring tools and their checks. The plugin
 * and the test containers are made once, at first use, and shared from then on. For the paired
 * figures, pairedPhases keeps one crew of threads, alternates phases of one thread and of many,
 * and reduces the tallies to medians that reportPaired publishes. Whole tools are compared by
 * processes, which first checks one captured output of each side and then times further runs.
 * RepeatableRandom swaps libcrypto's random source for the whole process and draws from one
 * unlocked generator, so just one thread may generate keys while it is alive.
 */
#include "commands_support.h"

#include <benchmark/benchmark.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "OpenSSLOwners.h"
#include "loader/Plugin.h"

// Handed to posix_spawnp, so that a child inherits this process's environment, PATH included.
extern char** environ;

namespace pwbench {
namespace {

// Binary mode keeps DER bytes as they are. An empty file gives an empty string; one that cannot be
// opened throws.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The command goes through a shell, so callers must quote their paths. Its output is hidden, and a
// nonzero status throws.
void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// A folder chosen by the environment is created if needed and can be used again by later runs;
// otherwise each run gets a new one.
std::filesystem::path dataDir() {
    if (const char* chosen = std::getenv("PELLWICK_BENCH_DATA"); chosen && *chosen) {
        std::filesystem::create_directories(chosen);
        return chosen;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "pellwick-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so pattern holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

BenchData makeData() {
    BenchData d;
    d.dir = dataDir();
    d.password = "pellwick-bench";
    // Quoted for the shell, so that a folder name with spaces stays one word.
    const std::string dir = "'" + d.dir.string() + "'";
    {
        // The temporary stream closes at the end of the statement, so the password is on disk
        // before openssl reads it below.
        std::ofstream(d.passwordFile()) << d.password << "\n";
    }
    // If either container is missing, both are made again, so that they hold the same new key and
    // certificate.
    if (!std::filesystem::exists(d.modernFile()) || !std::filesystem::exists(d.legacyFile())) {
        run("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=pellwick-bench -days 365 -keyout " + dir +
            "/key.pem -out " + dir + "/cert.pem");
        // Ends with the folder as the start of the -out path; the calls below append the file
        // name, which the shell joins to the quoted part.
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

    // Advances x by reference and mixes the new value, so repeated calls on one variable give a
    // sequence.
    static uint64_t splitmix(uint64_t& x) {
        uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Has to run before next: from four zero words the generator would return zero for ever. The
    // mixing is one-to-one and x differs at each step, so at most one word can be zero, even for
    // seed 0.
    void seed(uint64_t x) {
        for (auto& word : s) word = splitmix(x);
    }
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t next() {
        const uint64_t result = rotl(s[1] * 5, 7) * 9;
        // Kept before s[1] changes; the updates below depend on their order, and another order
        // would give a different sequence.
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

// One state for the whole process, without a lock.
Generator generator;

// Takes a new word for every 8 bytes, lowest byte first, and drops what is left of the last: 20
// bytes use three words and waste four bytes. The sequence therefore depends on the sizes asked
// for, so two sides get the same keys from one seed only if they ask in the same pattern.
int randomBytes(unsigned char* out, int count) {
    for (int i = 0; i < count; i += 8) {
        const uint64_t word = generator.next();
        const int n = std::min(8, count - i);
        for (int k = 0; k < n; ++k) out[i + k] = static_cast<unsigned char>(word >> (8 * k));
    }
    return 1;
}
// Seeding and adding entropy report success but change nothing; otherwise libcrypto could disturb
// the repeatable sequence.
int ignoreSeed(const void*, int) { return 1; }
int ignoreAdd(const void*, int, double) { return 1; }
int ready() { return 1; }

// Fields are positional: seed, bytes, cleanup, add, pseudorandom bytes, status.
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

// The threads of the paired phases (commands_support.h says why they are
// made once). A phase wakes the first `threads` of them; the others sleep
// through it.
class Crew {
public:
    // The threads start in the constructor's body, after every member exists, and tallies_ keeps
    // its size from then on.
    explicit Crew(int size) : tallies_(static_cast<size_t>(size)) {
        for (int i = 0; i < size; ++i) threads_.emplace_back([this, i] { work(i); });
    }
    ~Crew() {
        {
            // Set under the mutex, so that a worker between testing its condition and going to
            // sleep cannot miss the wake-up.
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // One phase: `threads` threads calling until phaseSeconds have passed;
    // they start together.
    Tally phase(int threads, double phaseSeconds, const std::function<void()>& call) {
        {
            // The previous phase returned only after its workers had finished, so the flags can be
            // reset here. They must be reset before the new generation is visible, or a worker
            // could see the old go_ or stop_.
            std::lock_guard lock(mutex_);
            call_ = &call;
            active_ = threads;
            finished_ = 0;
            ready_.store(0);
            go_.store(false);
            stop_.store(false);
            ++generation_;
        }
        wake_.notify_all();
        while (ready_.load() < threads) std::this_thread::yield();
        // Released once all the phase's workers are spinning, so the time taken to wake them is
        // not measured.
        go_.store(true);
        std::this_thread::sleep_for(std::chrono::duration<double>(phaseSeconds));
        // A worker completes the call it is in, so a phase can outlast phaseSeconds by one call.
        stop_.store(true);
        std::unique_lock lock(mutex_);
        // Also keeps call alive long enough: the workers use it through a pointer until they have
        // finished.
        done_.wait(lock, [&] { return finished_ == threads; });
        Tally all;
        // Threads that slept still hold tallies of an earlier phase, so only the first ones are
        // added. wall becomes a sum over threads, which makes calls / wall a rate per thread.
        for (int i = 0; i < threads; ++i) {
            const Tally& t = tallies_[static_cast<size_t>(i)];
            all.calls += t.calls;
            all.cpu += t.cpu;
            all.wall += t.wall;
            all.voluntarySwitches += t.voluntarySwitches;
        }
        return all;
    }

private:
    void work(int index) {
        uint64_t seen = 0;
        for (;;) {
            const std::function<void()>* call = nullptr;
            {
                std::unique_lock lock(mutex_);
                // An idle worker keeps its old seen value. In a crew of 8, phase(1) wakes worker 0
                // alone; worker 3 sleeps on with seen 0 and joins when phase(8) raises the
                // generation to 2.
                wake_.wait(lock, [&] { return quit_ || (generation_ != seen && index < active_); });
                if (quit_) return;
                seen = generation_;
                call = call_;
            }
            ready_.fetch_add(1);
            while (!go_.load()) std::this_thread::yield();
            // Local while the calls run, so that the workers do not write to neighbouring tallies
            // in shared memory.
            Tally t;
            rusage before{}, after{};
            getrusage(RUSAGE_THREAD, &before);
            const double cpu = threadCpuSeconds();
            const auto wall = std::chrono::steady_clock::now();
            // Relaxed is enough, since stop_ guards no other data; the results pass through the
            // mutex.
            while (!stop_.load(std::memory_order_relaxed)) {
                (*call)();
                ++t.calls;
            }
            t.cpu = threadCpuSeconds() - cpu;
            t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
            getrusage(RUSAGE_THREAD, &after);
            t.voluntarySwitches = after.ru_nvcsw - before.ru_nvcsw;
            {
                std::lock_guard lock(mutex_);
                tallies_[static_cast<size_t>(index)] = t;
                ++finished_;
            }
            // One notification is enough, because phase is the sole waiter on done_.
            done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    uint64_t generation_ = 0;
    int active_ = 0;
    int finished_ = 0;
    bool quit_ = false;
    const std::function<void()>* call_ = nullptr;
    std::atomic<int> ready_{0};
    std::atomic<bool> go_{false}, stop_{false};
    std::vector<Tally> tallies_;
    std::vector<std::thread> threads_;
};

// Takes a copy because it sorts. An even count averages the middle two: 1, 2, 3 and 10 give 2.5.
// An empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

PairedPhases pairedPhases(int threads, double phaseSeconds, int pairs, const std::function<void()>& call) {
    std::vector<double> cpuRatios, wallRatios, switches, offCpu, cpuOne, cpuMany;
    Crew crew(threads);
    auto phase = [&](int n) { return crew.phase(n, phaseSeconds, call); };
    for (int k = 0; k < pairs; ++k) {
        Tally one, many;
        // The order alternates, so that a steady drift, such as a warming processor, does not
        // favour one side.
        if (k % 2 == 0) {
            one = phase(1);
            many = phase(threads);
        } else {
            many = phase(threads);
            one = phase(1);
        }
        // A phase can end before a thread completes a call; dropping the pair avoids a division by
        // zero.
        if (one.calls == 0 || many.calls == 0) continue;
        const double oneCpu = one.cpu / static_cast<double>(one.calls);
        const double manyCpu = many.cpu / static_cast<double>(many.calls);
        // One thread's cost over the many threads' cost: 2 ms against 2.5 ms gives 0.8, and 1
        // means that running together costs no extra CPU time.
        cpuRatios.push_back(oneCpu / manyCpu);
        cpuOne.push_back(oneCpu * 1e3);
        cpuMany.push_back(manyCpu * 1e3);
        // Each thread's calls per second of its own wall time.
        wallRatios.push_back((static_cast<double>(many.calls) / many.wall) / (static_cast<double>(one.calls) / one.wall));
        switches.push_back(static_cast<double>(many.voluntarySwitches) / static_cast<double>(many.calls));
        // The share of their wall time that the threads spent off the processor: 1.2 s of CPU time
        // in 1.6 s of wall time gives 0.25.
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
    // Loaded at the first call and kept for the whole run; a nonempty environment variable
    // overrides the path built in.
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
    // hardware_concurrency may return 0 when it cannot tell, which counts as one core here.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> counts;
    for (int n : {1, 2, 4, 8})
        if (n <= cores) counts.push_back(n);
    // Adds the machine's own count when it lies between the steps: 6 cores give 1, 2, 4, 6, while
    // 16 cores stop at 8. The list holds at least 1, so back() is valid.
    if (cores < 8 && counts.back() != cores) counts.push_back(cores);
    return counts;
}

int largestThreadCount() { return threadCounts().back(); }

std::filesystem::path cliPath() {
    const char* chosen = std::getenv("PELLWICK_CLI");
    return chosen && *chosen ? chosen : PELLWICK_CLI;
}

std::filesystem::path sourceDir() { return PELLWICK_BENCH_SOURCE_DIR; }

void reportFailed(benchmark::State& state, bool failed) { state.counters["failed"] = failed ? 1 : 0; }

void reportDisagreements(benchmark::State& state, uint64_t disagreements) {
    state.counters["disagree"] = static_cast<double>(disagreements);
}

void Pairs::report(benchmark::State& state, const char* oursName, const char* peerName) const {
    reportDisagreements(state, disagreements_);
    // Without pairs there is nothing to divide by, so the disagreements alone are reported.
    if (count_ == 0) return;
    state.counters[std::string(oursName) + "_ms"] = 1e3 * ours_ / static_cast<double>(count_);
    state.counters[std::string(peerName) + "_ms"] = 1e3 * peer_ / static_cast<double>(count_);
    // Peer over ours, so above 1 the command is the faster side. This one compares the totals,
    // which a single slow pair can pull; "ratio" below is a median and resists that.
    state.counters["mean_ratio"] = peer_ / ours_;
    std::vector<double> sorted = ratios_;
    if (sorted.empty()) return;
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    state.counters["ratio"] =
        sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

RepeatableRandom::RepeatableRandom() {
    // Seeded before it is installed, so that libcrypto cannot draw from the zero state.
    generator.seed(0);
    RAND_set_rand_method(&kRepeatable);
}

// Puts back libcrypto's default method, not whichever was set before, so two of these objects must
// not overlap: the first to go would end the repeatable source for both.
RepeatableRandom::~RepeatableRandom() { RAND_set_rand_method(RAND_OpenSSL()); }

void RepeatableRandom::reseed(uint64_t seed) { generator.seed(seed); }

int runProcess(const std::vector<std::string>& argv, const char* out) {
    std::vector<char*> args;
    // posix_spawnp takes pointers to non-const characters but does not write to them; argv must
    // stay alive and hold at least the program's name.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty standard input keeps a tool from waiting at a prompt. The output file is created
    // readable by its owner alone, since it can hold a private key.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error instead of setting errno. -1 stands for a failed start, a
    // failed wait or a death by signal, and cannot be mistaken for an exit status of 0 to 255.
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

namespace {

// What a process wrote, when it ran to a zero status.
std::optional<std::string> outputOf(const std::vector<std::string>& argv) {
    // One file serves every call, so its text is read before the next process overwrites it.
    const std::filesystem::path file = data().dir / "process-output";
    if (runProcess(argv, file.c_str()) != 0) return std::nullopt;
    return readFile(file);
}

using BioOwned = std::unique_ptr<BIO, OpenSSLDeleter<freeBio>>;

// The first PEM block of label in text, as it stands.
std::string pemBlock(const std::string& text, const std::string& label) {
    const std::string begin = "-----BEGIN " + label + "-----\n", end = "-----END " + label + "-----\n";
    const size_t from = text.find(begin);
    // A missing begin or end line leaves npos in to, which gives an empty string.
    const size_t to = from == std::string::npos ? from : text.find(end, from);
    return to == std::string::npos ? std::string() : text.substr(from, to + end.size() - from);
}

PkeyOwner privateKeyIn(const std::string& text) {
    // The BIO reads text in place without copying, so text must outlive it. The PEM reader passes
    // over blocks of other kinds and gives null when it finds no key.
    BioOwned bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    return PkeyOwner(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

CertificateOwner certificateIn(const std::string& text) {
    BioOwned bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    return CertificateOwner(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

}  // namespace

// Certificates are compared as PEM text, without whatever a tool prints around the block. Keys are
// compared once parsed, since two tools may encode the same key differently. EVP_PKEY_eq can also
// return negative values, hence the test for 1.
bool sameContainerJob(const std::string& ours, const std::string& peer) {
    const std::string certificate = pemBlock(ours, "CERTIFICATE");
    const PkeyOwner a = privateKeyIn(ours), b = privateKeyIn(peer);
    return !certificate.empty() && certificate == pemBlock(peer, "CERTIFICATE") && a && b &&
           EVP_PKEY_eq(a.get(), b.get()) == 1;
}

// The two sides generate different random keys, so their outputs cannot be compared with each
// other; instead each certificate must match the key beside it.
bool bothMadeACertificate(const std::string& ours, const std::string& peer) {
    for (const std::string* out : {&ours, &peer}) {
        const CertificateOwner certificate = certificateIn(*out);
        const PkeyOwner key = privateKeyIn(*out);
        if (!certificate || !key || X509_check_private_key(certificate.get(), key.get()) != 1) return false;
    }
    return true;
}

void processes(benchmark::State& state, std::vector<std::string> ours, std::vector<std::string> peer, SameJob same) {
    Pairs pairs;
    // The two initialisers run in order, so our output has been read before the peer's run reuses
    // the file.
    const std::optional<std::string> oursOut = outputOf(ours), peerOut = outputOf(peer);
    pairs.check(oursOut && peerOut && same(*oursOut, *peerOut));
    for (auto _ : state) {
        int oursStatus = 0, peerStatus = 0;
        // The time spans the start of the process to its exit. In the loop only the exit statuses
        // are checked, after the timing.
        state.SetIterationTime(pairs.timePair([&] { oursStatus = runProcess(ours); },
                                              [&] { peerStatus = runProcess(peer); }));
        pairs.check(oursStatus == 0 && peerStatus == 0);
    }
    pairs.report(state, "pellwick", "peer");
}

}  // namespace pwbench
