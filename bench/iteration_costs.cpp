// Measures the cost table of facts/Pkcs12Costs.h on this machine: for each
// of its digests, one iteration of libcrypto's PKCS#12 KDF (one hash of a
// short input) and of its PBKDF2 (one HMAC), one thread, and one unit of
// scrypt's N·r·p; prints the figures beside the table's and the rows of
// docs/commands.md's table, and with --write FILE writes the figures into
// the header's table (FILE: facts/Pkcs12Costs.h).
//   pellwick_bench_costs [--quick] [--write FILE]
// scripts/bench costs runs it. A figure is the median of the runs, each
// some 20 ms of work, rounded up to 10 ns; other work on the machine
// raises it, so measure on a quiet one.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include "NumberText.h"
#include "Pkcs12Costs.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "bench password";
constexpr unsigned char kSalt[8] = {1, 2, 3, 4, 5, 6, 7, 8};

uint64_t roundedUp(double ns) {
    return (static_cast<uint64_t>(ns) + 9) / 10 * 10;
}

// Nanoseconds per iteration of run(count), the median of runs.
template <class Run>
double perIteration(Run&& run, uint64_t guess, int runs) {
    const int count = static_cast<int>(std::max<uint64_t>(1000, 20'000'000 / std::max<uint64_t>(guess, 1)));
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (!run(count)) return -1;
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Measured {
    pwfacts::IterationCost row;
    bool known = true;
};

Measured measure(const pwfacts::IterationCost& row, int runs) {
    Measured out{row};
    const EVP_MD* digest = EVP_get_digestbyname(std::string(row.digest).c_str());
    if (digest == nullptr) {
        out.known = false;
        return out;
    }
    const int size = EVP_MD_get_size(digest);
    unsigned char key[EVP_MAX_MD_SIZE];
    const double hash = perIteration(
        [&](int count) {
            return PKCS12_key_gen_utf8(kPassword, -1, const_cast<unsigned char*>(kSalt), sizeof kSalt, PKCS12_KEY_ID,
                                       count, size, key, digest) == 1;
        },
        row.hash, runs);
    const double hmac = perIteration(
        [&](int count) {
            return PKCS5_PBKDF2_HMAC(kPassword, -1, kSalt, sizeof kSalt, count, digest, size, key) == 1;
        },
        row.hmac, runs);
    if (hash < 0 || hmac < 0) {
        out.known = false;
        return out;
    }
    out.row.hash = roundedUp(hash);
    out.row.hmac = roundedUp(hmac);
    return out;
}

// scrypt at N = 2^14, r = 8, p = 1: its time over N·r·p.
uint64_t measureScrypt(int runs) {
    constexpr uint64_t n = 1 << 14, r = 8, p = 1;
    unsigned char key[32];
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (EVP_PBE_scrypt(kPassword, std::strlen(kPassword), kSalt, sizeof kSalt, n, r, p, 0, key, sizeof key) != 1)
            return 0;
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (n * r * p));
    }
    std::sort(times.begin(), times.end());
    return roundedUp(times[times.size() / 2]);
}

std::string quoted(std::string_view text) {
    std::string out(1, '"');
    out.append(text);
    out += '"';
    return out;
}

// The header's text with the table's rows and scrypt's figure replaced;
// empty when it does not hold them where they are expected.
std::string rewritten(const std::string& text, const std::vector<Measured>& rows, uint64_t scrypt) {
    const std::string open = "kIterationCosts[] = {\n", close = "};\n";
    const std::string scryptAt = "kScryptUnitCost = ";
    const size_t first = text.find(open);
    const size_t last = first == std::string::npos ? first : text.find(close, first);
    const size_t unit = last == std::string::npos ? last : text.find(scryptAt, last);
    const size_t unitEnd = unit == std::string::npos ? unit : text.find(';', unit);
    if (unitEnd == std::string::npos) return {};
    std::string table;
    for (const Measured& m : rows)
        table += "    {" + quoted(m.row.digest) + ", " + quoted(m.row.shown) + ", " + std::to_string(m.row.hash) +
                 ", " + std::to_string(m.row.hmac) + "},\n";
    return text.substr(0, first + open.size()) + table + text.substr(last, unit + scryptAt.size() - last) +
           std::to_string(scrypt) + text.substr(unitEnd);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    const char* write = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            runs = 3;
        } else if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc) {
            write = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--write FILE]\n", argv[0]);
            return 2;
        }
    }
    // MD4 and Whirlpool are the legacy provider's.
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");

    // What else the machine was doing: the figures rise with it.
    if (std::FILE* load = std::fopen("/proc/loadavg", "r")) {
        char line[128] = "";
        if (std::fgets(line, sizeof line, load)) std::printf("load average at the start: %s", line);
        std::fclose(load);
    }
    std::vector<Measured> rows;
    bool complete = true;
    std::printf("%-14s %22s %22s\n", "digest", "hash ns (table, here)", "hmac ns (table, here)");
    for (const pwfacts::IterationCost& row : pwfacts::kIterationCosts) {
        rows.push_back(measure(row, runs));
        const Measured& m = rows.back();
        if (!m.known) {
            complete = false;
            std::printf("%-14s not in this libcrypto: the table's figures kept\n", std::string(row.digest).c_str());
            continue;
        }
        std::printf("%-14s %10llu %10llu  %10llu %10llu\n", std::string(row.digest).c_str(),
                    static_cast<unsigned long long>(row.hash), static_cast<unsigned long long>(m.row.hash),
                    static_cast<unsigned long long>(row.hmac), static_cast<unsigned long long>(m.row.hmac));
    }
    const uint64_t scrypt = measureScrypt(runs);
    std::printf("%-14s %10llu %10llu\n", "scrypt unit", static_cast<unsigned long long>(pwfacts::kScryptUnitCost),
                static_cast<unsigned long long>(scrypt));

    std::printf("\ndocs/commands.md's rows:\n\n");
    std::printf("| hash | PKCS#12 / PKCS#5 iteration | PBKDF2 (HMAC) iteration |\n|---|---|---|\n");
    uint64_t heaviestHash = 0, heaviestHmac = 0;
    for (const Measured& m : rows) {
        std::printf("| %s | %s ns | %s ns |\n", std::string(m.row.shown).c_str(), pwfacts::groupedNumber(m.row.hash).c_str(),
                    pwfacts::groupedNumber(m.row.hmac).c_str());
        heaviestHash = std::max(heaviestHash, m.row.hash);
        heaviestHmac = std::max(heaviestHmac, m.row.hmac);
    }
    std::printf("| any other hash | %s ns | %s ns |\n", pwfacts::groupedNumber(heaviestHash).c_str(), pwfacts::groupedNumber(heaviestHmac).c_str());

    if (write) {
        if (!complete || scrypt == 0) {
            std::fprintf(stderr, "not written: a digest could not be measured here\n");
            return 1;
        }
        std::ifstream in(write, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string updated = rewritten(text, rows, scrypt);
        if (updated.empty()) {
            std::fprintf(stderr, "%s does not hold the cost table\n", write);
            return 1;
        }
        std::ofstream file(write, std::ios::binary | std::ios::trunc);
        file << updated;
        if (!file.flush()) {
            std::fprintf(stderr, "cannot write %s\n", write);
            return 1;
        }
        std::printf("\nwritten: %s\n", write);
    }
    OSSL_PROVIDER_unload(base);
    OSSL_PROVIDER_unload(legacy);
    return 0;
}
