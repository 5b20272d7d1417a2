// What the machine itself keeps of one thread's throughput when many compute
// at once: the heart of each command's work, made from 1 to 8 threads with
// as little libcrypto state shared as it allows. Each thread has a library
// context of its own and fetches its algorithm once, before the timed calls:
// RSA 1024 key generation (MAKE_CERTIFICATE's main cost), and PBKDF2 with
// HMAC-SHA-256 at the modern container's count (P12_TO_PEM's). The commands'
// thread figures are read against these: what these lose is the machine's
// (cores, caches, other work) and what libcrypto's key generation takes
// process-wide whatever the context (its random source's method lock).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rsa.h>

#include "baseline.h"
#include "commands_registry.h"
#include "commands_support.h"

namespace pwbench {
namespace {

constexpr int kKeyBits = 1024;
constexpr unsigned kPbkdf2Iterations = 2048;  // openssl pkcs12 -export's default, the modern container's

template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* object) const {
        Free(object);
    }
};
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Kdf = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF_free>>;
using KdfContext = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX_free>>;

void perThreadRate(benchmark::State& state) {
    state.counters["calls_per_thread_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

void keyGenerationThreads(benchmark::State& state) {
    const baseline::ThreadContext own;
    // The thread's context is the default one now; the key context is made once.
    KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    const bool usable = context && EVP_PKEY_keygen_init(context.get()) > 0 &&
                        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), kKeyBits) > 0;
    reportFailed(state, !usable);
    Pairs timer;
    for (auto _ : state) {
        state.SetIterationTime(timer.time([&] {
            EVP_PKEY* made = nullptr;
            if (usable) EVP_PKEY_keygen(context.get(), &made);
            const Key key(made);
            benchmark::DoNotOptimize(key.get());
        }));
    }
    perThreadRate(state);
}

void pbkdf2Threads(benchmark::State& state) {
    const baseline::ThreadContext own;
    const Kdf kdf(EVP_KDF_fetch(nullptr, "PBKDF2", nullptr));
    KdfContext context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    char password[] = "pellwick";
    unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned iterations = kPbkdf2Iterations;
    char digest[] = "SHA256";
    // Set once: a derivation with no parameters fetches nothing more.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, password, sizeof password - 1),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt, sizeof salt),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    const bool usable = context && EVP_KDF_CTX_set_params(context.get(), params) > 0;
    reportFailed(state, !usable);
    unsigned char out[32];
    Pairs timer;
    for (auto _ : state) {
        state.SetIterationTime(timer.time([&] {
            if (usable) EVP_KDF_derive(context.get(), out, sizeof out, nullptr);
        }));
        benchmark::DoNotOptimize(out);
    }
    perThreadRate(state);
}

void registerCeiling() {
    const Plan plan = plans();
    const struct {
        const char* name;
        void (*body)(benchmark::State&);
        int64_t iterations;
    } ceilings[] = {{"ceiling_keygen_threads/1024", keyGenerationThreads, plan.ceilingKeyIterations},
                    {"ceiling_pbkdf2_threads/2048", pbkdf2Threads, plan.ceilingPbkdf2Iterations}};
    for (int threads : threadCounts())
        for (const auto& c : ceilings) laterTimed(c.name, {c.iterations, plan.threadRepetitions, threads}, c.body);
}

const Registrar registrar(registerCeiling);

}  // namespace
}  // namespace pwbench
