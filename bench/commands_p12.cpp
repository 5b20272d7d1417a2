// P12_TO_PEM through the stand-in host against the same libcrypto calls made
// directly, on a modern and a legacy container, and from several threads at
// once. Only the command call is timed: the host's making of the parameters
// and its reading back of the texts stay outside, as they are the host's.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "baseline.h"
#include "Call.h"
#include "commands_registry.h"
#include "commands_support.h"
#include "loader/Plugin.h"

namespace pwbench {
namespace {

const std::string& container(bool legacy) { return legacy ? data().legacy : data().modern; }

// Parameters count from 1: the container, the password, then two empty texts that the command
// fills and sameTexts reads back as 3 and 4.
void prepare(pwhost::Call& call, const std::string& der) {
    call.addBlob(der);
    call.addText(std::string_view(data().password));
    call.addText(std::string_view{});
    call.addText(std::string_view{});
}

baseline::ContainerPem libcryptoOnce(const std::string& der) {
    return baseline::p12ToPem(reinterpret_cast<const uint8_t*>(der.data()), der.size(), data().password.c_str());
}

// The baseline's texts, made once per container: what every call must give.
const baseline::ContainerPem& expected(bool legacy) {
    // Both statics are made at the first call, whichever container is asked for, and their
    // initialisation is thread-safe, so benchmark threads may race to get here. Callers keep this
    // call outside the timed lambda.
    static const baseline::ContainerPem modern = libcryptoOnce(data().modern);
    static const baseline::ContainerPem old = libcryptoOnce(data().legacy);
    return legacy ? old : modern;
}

// Both sides must give the same texts, else they are not doing the same job.
bool sameTexts(pwhost::Call& call, const baseline::ContainerPem& floor) {
    // Empty baseline texts count as a disagreement, or two sides that both failed would pass as
    // equal.
    return !floor.certificate.empty() && !floor.privateKey.empty() && call.text(3) == floor.certificate &&
           call.text(4) == floor.privateKey;
}

// One call of the command, checked against the baseline's texts.
bool sameJob(const std::string& der) {
    // The benchmarks run this before their loops, so the plugin is loaded and the test data made
    // before the first timed call.
    pwhost::Call call;
    prepare(call, der);
    call.run(plugin(), 1);
    return sameTexts(call, libcryptoOnce(der));
}

void perThreadRate(benchmark::State& state) {
    // Google Benchmark adds up the threads' counters, so the sum is divided by the thread count as
    // well as by the time: four threads of 100 iterations give 400, then 100 per thread over the
    // time taken.
    state.counters["calls_per_thread_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kAvgThreads);
}

// The command and the baseline in turns, every pair's texts compared.
void p12VersusLibcrypto(benchmark::State& state, bool legacy) {
    const std::string& der = container(legacy);
    Pairs pairs;
    pairs.check(sameJob(der));
    for (auto _ : state) {
        pwhost::Call call;
        // A fresh call for each iteration, since the command writes its results into the call's
        // parameters. Its making stays outside the timed lambdas.
        prepare(call, der);
        baseline::ContainerPem peer;
        auto command = [&] { call.run(plugin(), 1); };
        auto floor = [&] { peer = libcryptoOnce(der); };
        state.SetIterationTime(pairs.timePair(command, floor));
        pairs.check(sameTexts(call, peer));
    }
    pairs.report(state, "command", "libcrypto");
}

void p12CommandThreads(benchmark::State& state) {
    const std::string& der = data().modern;
    // Counted per thread without a lock; the library sums the counter over the threads, so one
    // wrong thread still shows in the total.
    uint64_t disagreements = sameJob(der) ? 0 : 1;
    Pairs timer;
    for (auto _ : state) {
        pwhost::Call call;
        prepare(call, der);
        state.SetIterationTime(timer.time([&] { call.run(plugin(), 1); }));
        if (!sameTexts(call, expected(false))) ++disagreements;
    }
    perThreadRate(state);
    reportDisagreements(state, disagreements);
}

void p12LibcryptoThreads(benchmark::State& state) {
    const std::string& der = data().modern;
    uint64_t disagreements = sameJob(der) ? 0 : 1;
    Pairs timer;
    for (auto _ : state) {
        baseline::ContainerPem out;
        state.SetIterationTime(timer.time([&] { out = libcryptoOnce(der); }));
        // The baseline is held against its own earlier texts, so a result that changes when
        // threads run together is counted.
        if (out.certificate != expected(false).certificate || out.privateKey != expected(false).privateKey)
            ++disagreements;
    }
    perThreadRate(state);
    reportDisagreements(state, disagreements);
}

void p12LibcryptoOwnContextThreads(benchmark::State& state) {
    const std::string& der = data().modern;
    // Bound before own is constructed, so the expected texts are made without it. After that own
    // lives to the end of the function and covers the whole timed loop, which is otherwise that of
    // p12LibcryptoThreads.
    const baseline::ContainerPem& want = expected(false);
    const baseline::ThreadContext own;
    uint64_t disagreements = 0;
    Pairs timer;
    for (auto _ : state) {
        baseline::ContainerPem out;
        state.SetIterationTime(timer.time([&] { out = libcryptoOnce(der); }));
        if (out.certificate != want.certificate || out.privateKey != want.privateKey) ++disagreements;
    }
    perThreadRate(state);
    reportDisagreements(state, disagreements);
}

// The hash compressions that opening a container takes: its MAC key, the
// keys (and PKCS#12 IVs) of its encrypted safes and of its first shrouded
// key, counted from its parameters as RFC 7292 appendix B and RFC 8018
// compute them, per block function (SHA-1; SHA-224 and SHA-256; SHA-384 and
// SHA-512).
struct Compressions {
    uint64_t sha1 = 0, sha256 = 0, sha512 = 0;
    // Once false it stays false: an unsupported digest or parameters that cannot be decoded make
    // the counts incomplete, and p12VersusFloor then reports the run as failed.
    bool known = true;

    void add(const EVP_MD* md, uint64_t count) {
        // A null digest becomes NID_undef and falls to the default case, like a digest with no
        // block function here.
        switch (md ? EVP_MD_get_type(md) : NID_undef) {
            case NID_sha1: sha1 += count; break;
            case NID_sha224: case NID_sha256: sha256 += count; break;
            case NID_sha384: case NID_sha512: sha512 += count; break;
            default: known = false;
        }
    }
    // Blocks hashed for a message of this many bytes: one padding byte and the length field are
    // added, then the sum is rounded up. With 64-byte blocks, 55 bytes give (55+1+8+63)/64 = 1 and
    // 56 bytes give 2.
    static uint64_t blocksOf(uint64_t bytes, const EVP_MD* md) {
        const uint64_t v = static_cast<uint64_t>(EVP_MD_get_block_size(md));
        const uint64_t lengthField = v == 128 ? 16 : 8;
        return (bytes + 1 + lengthField + v - 1) / v;
    }
    // The PKCS#12 KDF: per output block, the hash of D || I, then the count's other passes.
    void pkcs12Kdf(const EVP_MD* md, size_t password, size_t salt, uint64_t count, size_t length) {
        const uint64_t v = static_cast<uint64_t>(EVP_MD_get_block_size(md));
        const uint64_t u = static_cast<uint64_t>(EVP_MD_get_size(md));
        // The password is hashed as two-byte characters with a two-byte terminator, so 14 ASCII
        // characters take 30 bytes.
        const uint64_t bmp = 2 * password + 2;
        // Salt and password are each repeated to fill whole blocks: with 64-byte blocks, a salt of
        // 8 and a password of 30 bytes take 64 each, so i is 128. An empty salt adds nothing.
        const uint64_t i = (salt + v - 1) / v * v + (bmp + v - 1) / v * v;
        // The first pass hashes v + i bytes; each later pass hashes one digest, which fits in one
        // block. For SHA-256 with i = 128, 2048 passes and 32 bytes wanted, that is 1 * (4 + 2047)
        // = 2051.
        add(md, (length + u - 1) / u * (blocksOf(v + i, md) + count - 1));
    }
    // PBKDF2-HMAC: the key's two pads, then per output block the first
    // HMAC of the salt and the block number, then two compressions a pass.
    void pbkdf2(const EVP_MD* md, size_t password, size_t salt, uint64_t count, size_t length) {
        const uint64_t v = static_cast<uint64_t>(EVP_MD_get_block_size(md));
        const uint64_t u = static_cast<uint64_t>(EVP_MD_get_size(md));
        // HMAC first hashes a key longer than one block; a shorter one is padded at no cost.
        const uint64_t key = password > v ? blocksOf(password, md) : 0;
        // The pad states are counted once, outside the product, as they can be reused. The first
        // HMAC drops the inner pad block already counted (- 1) and adds the outer hash (+ 1). For
        // SHA-256, a 14-byte password, a 16-byte salt, 2048 passes and a 32-byte key: 2 + 1 * (2 -
        // 1 + 1 + 2 * 2047) = 4098.
        add(md, key + 2 + (length + u - 1) / u * (blocksOf(v + salt + 4, md) - 1 + 1 + 2 * (count - 1)));
    }
    // Adds the cost of deriving one cipher key. PBES2 names its KDF and cipher in nested
    // parameters; the older schemes imply both by their identifier and go through EVP_PBE_find.
    void derivation(const X509_ALGOR* algorithm, size_t password) {
        const int nid = OBJ_obj2nid(algorithm->algorithm);
        if (nid == NID_pbes2) {
            std::unique_ptr<PBE2PARAM, decltype(&PBE2PARAM_free)> pbe2(
                static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter)),
                PBE2PARAM_free);
            std::unique_ptr<PBKDF2PARAM, decltype(&PBKDF2PARAM_free)> kdf(
                pbe2 ? static_cast<PBKDF2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter))
                     : nullptr,
                PBKDF2PARAM_free);
            int digest = NID_undef;
            const EVP_CIPHER* cipher = pbe2 ? EVP_get_cipherbyobj(pbe2->encryption->algorithm) : nullptr;
            // The order of these tests matters: kdf is null whenever pbe2 is, and its salt may be
            // read only once it is known to exist. A missing PRF means HMAC with SHA-1, the
            // standard's default.
            if (!kdf || !cipher || kdf->salt->type != V_ASN1_OCTET_STRING ||
                !EVP_PBE_find(EVP_PBE_TYPE_PRF, kdf->prf ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1,
                              nullptr, &digest, nullptr)) {
                known = false;
                return;
            }
            // The cipher decides how many bytes are derived. One derivation is enough, because
            // PBES2 carries the IV in the cipher's own parameters.
            pbkdf2(EVP_get_digestbynid(digest), password, static_cast<size_t>(kdf->salt->value.octet_string->length),
                   static_cast<uint64_t>(ASN1_INTEGER_get(kdf->iter)), static_cast<size_t>(EVP_CIPHER_get_key_length(cipher)));
            return;
        }
        int cipherNid = NID_undef, digestNid = NID_undef;
        std::unique_ptr<PBEPARAM, decltype(&PBEPARAM_free)> pbe(
            static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter)), PBEPARAM_free);
        const EVP_CIPHER* cipher = nullptr;
        // The outer table turns the scheme's identifier into a cipher and a digest; a scheme
        // without an entry, or with a cipher this libcrypto does not provide, makes the count
        // unknown.
        if (!pbe || !EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, &cipherNid, &digestNid, nullptr) ||
            !(cipher = EVP_get_cipherbynid(cipherNid))) {
            known = false;
            return;
        }
        const EVP_MD* md = EVP_get_digestbynid(digestNid);
        const uint64_t count = pbe->iter ? static_cast<uint64_t>(ASN1_INTEGER_get(pbe->iter)) : 1;
        const size_t salt = static_cast<size_t>(pbe->salt->length);
        pkcs12Kdf(md, password, salt, count, static_cast<size_t>(EVP_CIPHER_get_key_length(cipher)));
        // Key and IV are separate derivations, each paying the full iteration count. Triple DES
        // with SHA-1, an 8-byte salt, a 14-character password and 2048 passes takes two output
        // blocks for its 24-byte key and one for its 8-byte IV: 3 * 2051 = 6153. A stream cipher
        // without an IV skips this.
        if (EVP_CIPHER_get_iv_length(cipher) > 0)
            pkcs12Kdf(md, password, salt, count, static_cast<size_t>(EVP_CIPHER_get_iv_length(cipher)));
    }
};

Compressions compressionsOf(const std::string& der, const std::string& password) {
    Compressions c;
    // d2i_PKCS12 moves the pointer it is given, so it gets a copy and der's own start is left
    // alone.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())), PKCS12_free);
    if (!p12) return {0, 0, 0, false};
    // The MAC is optional; a container without one adds nothing here.
    if (PKCS12_mac_present(p12.get())) {
        const X509_ALGOR* algorithm = nullptr;
        const ASN1_OCTET_STRING* salt = nullptr;
        const ASN1_INTEGER* count = nullptr;
        PKCS12_get0_mac(nullptr, &algorithm, &salt, &count, p12.get());
        const EVP_MD* md = EVP_get_digestbyobj(algorithm->algorithm);
        if (!md) return {0, 0, 0, false};
        // The MAC key is as long as the digest, so it takes a single output block. An absent
        // iteration count means 1.
        c.pkcs12Kdf(md, password.size(), static_cast<size_t>(salt->length),
                    count ? static_cast<uint64_t>(ASN1_INTEGER_get(count)) : 1, static_cast<size_t>(EVP_MD_get_size(md)));
    }
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12.get());
    // Shared by all the safes: once a shrouded key has been counted, the bags of later safes are
    // skipped, but the encryption of those safes still counts.
    bool keyMet = false;
    for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
        if (OBJ_obj2nid(safe->type) == NID_pkcs7_encrypted) {
            c.derivation(safe->d.encrypted->enc_data->algorithm, password.size());
            // The length -1 tells libcrypto to measure the null-terminated password itself. The
            // safe has to be decrypted here, since a shrouded key may lie inside it.
            bags = PKCS12_unpack_p7encdata(safe, password.c_str(), -1);
        } else {
            bags = PKCS12_unpack_p7data(safe);
        }
        for (int b = 0; b < sk_PKCS12_SAFEBAG_num(bags) && !keyMet; ++b) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, b);
            if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
            const X509_ALGOR* algorithm = nullptr;
            X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
            c.derivation(algorithm, password.size());
            keyMet = true;
        }
        // algorithm points into a bag, so the derivation must be counted before the bags are
        // freed. They are freed on each turn, with their elements.
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return c;
}

// libcrypto's block functions run back to back for those compressions.
void runCompressions(const Compressions& c) {
    // As long as the largest block, SHA-512's 128 bytes; the SHA-1 and SHA-256 functions read the
    // first 64. The work does not depend on the content.
    static const unsigned char block[128] = {1};
    SHA_CTX sha1;
    SHA1_Init(&sha1);
    // Each transform starts from the state the last one left, so the compressions form a chain and
    // cannot overlap, like the passes of a KDF.
    for (uint64_t i = 0; i < c.sha1; ++i) SHA1_Transform(&sha1, block);
    SHA256_CTX sha256;
    SHA256_Init(&sha256);
    for (uint64_t i = 0; i < c.sha256; ++i) SHA256_Transform(&sha256, block);
    SHA512_CTX sha512;
    SHA512_Init(&sha512);
    for (uint64_t i = 0; i < c.sha512; ++i) SHA512_Transform(&sha512, block);
    // Without these uses the compiler could treat the final states as dead results.
    benchmark::DoNotOptimize(sha1);
    benchmark::DoNotOptimize(sha256);
    benchmark::DoNotOptimize(sha512);
}

// The command and its floor in turns: "ratio" is the floor's time over the
// command's (1: the command is nothing but its compressions).
void p12VersusFloor(benchmark::State& state) {
    const std::string& der = data().modern;
    // Counted once, ahead of the loop, so that parsing and decrypting the container stay out of
    // the floor's time.
    const Compressions compressions = compressionsOf(der, data().password);
    reportFailed(state, !compressions.known);
    Pairs pairs;
    pairs.check(sameJob(der));
    for (auto _ : state) {
        pwhost::Call call;
        prepare(call, der);
        auto command = [&] { call.run(plugin(), 1); };
        auto floor = [&] { runCompressions(compressions); };
        state.SetIterationTime(pairs.timePair(command, floor));
        pairs.check(sameTexts(call, expected(false)));
    }
    pairs.report(state, "command", "floor");
    state.counters["sha256_compressions"] = static_cast<double>(compressions.sha256);
    state.counters["sha1_compressions"] = static_cast<double>(compressions.sha1);
    state.counters["sha512_compressions"] = static_cast<double>(compressions.sha512);
}

// One thread's CPU time per call against the most threads', in paired phases.
void p12ThreadsPaired(benchmark::State& state) {
    const std::string& der = data().modern;
    // Atomic because the crew's threads run the lambda below at the same time.
    std::atomic<uint64_t> disagreements{sameJob(der) ? 0u : 1u};
    const Plan plan = plans();
    PairedPhases figures;
    for (auto _ : state)
        figures = pairedPhases(largestThreadCount(), plan.phaseSeconds, plan.p12PhasePairs, [&der, &disagreements] {
            // Unlike the hand-timed benchmarks, the making of the call and the reading of its
            // texts count here, because a phase measures a thread's whole loop.
            pwhost::Call call;
            prepare(call, der);
            call.run(plugin(), 1);
            if (!sameTexts(call, expected(false))) ++disagreements;
        });
    reportPaired(state, figures);
    reportDisagreements(state, disagreements.load());
}

void registerP12() {
    const Plan plan = plans();
    const Runs pairs{plan.p12Iterations, plan.p12Repetitions};
    for (bool legacy : {false, true})
        laterTimed(legacy ? "p12_vs_libcrypto/legacy" : "p12_vs_libcrypto/modern", pairs, p12VersusLibcrypto, legacy);
    laterTimed("p12_vs_floor/modern", pairs, p12VersusFloor);
    // Not laterTimed: pairedPhases does its own timing and repeats its own pairs, so a single
    // iteration without manual time is enough.
    later([] {
        benchmark::RegisterBenchmark("p12_threads_paired/modern", p12ThreadsPaired)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    });
    // Throughput per thread, each thread calling on its own, all at once.
    for (int threads : threadCounts()) {
        for (auto [name, body] : {std::pair{"p12_command_threads/modern", &p12CommandThreads},
                                  std::pair{"p12_libcrypto_threads/modern", &p12LibcryptoThreads},
                                  std::pair{"p12_libcrypto_own_context_threads/modern", &p12LibcryptoOwnContextThreads}})
            laterTimed(name, {plan.p12ThreadIterations, plan.threadRepetitions, threads}, body);
    }
}

// Built during static initialisation, when it merely stores the function's address; the plan and
// the thread counts are read when main calls registerP12.
const Registrar registrar(registerP12);

}  // namespace
}  // namespace pwbench
