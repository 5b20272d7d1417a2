// The keys and containers of today, each against its peer in the same run:
// PEM_TO_P12 through the stand-in host against `openssl pkcs12 -export`'s
// libcrypto calls in-process (current and legacy form), and `pellwick
// pem-to-p12` against `openssl pkcs12 -export` as processes, at the same
// settings; a P-256 server certificate (MAKE_TLS_CERTIFICATE) against
// libcrypto 3.0's own calls in-process, and `pellwick make-certificate --key
// p256` against `openssl req -x509 -newkey ec` as processes; and our P-256
// server certificate against our RSA-2048 one (MAKE_SERVER_CERTIFICATE).
#include <benchmark/benchmark.h>


#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <openssl/pkcs12.h>

#include "baseline.h"
#include "Call.h"
#include "commands_registry.h"
#include "commands_support.h"
#include "loader/Plugin.h"

namespace pwbench {
namespace {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bench's key and certificate (openssl req's: a 2048-bit RSA key in PKCS#8).
const std::string& certificatePem() {
    static const std::string text = readText(data().dir / "cert.pem");
    return text;
}
const std::string& keyPem() {
    static const std::string text = readText(data().dir / "key.pem");
    return text;
}

void prepareContainer(pwhost::Call& call, bool legacy) {
    call.addText(certificatePem());
    call.addText(keyPem());
    call.addText(std::string_view{});
    call.addText(std::string_view(data().password));
    call.addText(std::string_view{});
    call.addLongint(0);  // 2048 iterations, as openssl's
    call.addLongint(legacy ? 1 : 0);
    call.addBlob(std::string_view{});
}

std::string containerCommandOnce(bool legacy) {
    pwhost::Call call;
    prepareContainer(call, legacy);
    call.run(plugin(), 7);
    const auto bytes = call.blob(8);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// What a container opens to with libcrypto: its certificate and key.
baseline::ContainerPem opened(const std::string& der) {
    return baseline::p12ToPem(reinterpret_cast<const uint8_t*>(der.data()), der.size(), data().password.c_str());
}

// Both sides' containers open to the same certificate and key.
bool sameContainers(benchmark::State& state, bool legacy) {
    const baseline::ContainerPem ours = opened(containerCommandOnce(legacy));
    const baseline::ContainerPem theirs = opened(baseline::pemToP12(certificatePem(), keyPem(), data().password.c_str(), legacy));
    if (ours.certificate.empty() || ours.certificate != theirs.certificate || ours.privateKey != theirs.privateKey) {
        state.SkipWithError("PEM_TO_P12's container and libcrypto's do not open alike");
        return false;
    }
    return true;
}

void containerVersusLibcrypto(benchmark::State& state, bool legacy) {
    if (!sameContainers(state, legacy)) return;
    Pairs pairs;
    for (auto _ : state) {
        pwhost::Call call;
        prepareContainer(call, legacy);
        state.SetIterationTime(pairs.timePair(
            [&] { call.run(plugin(), 7); },
            [&] {
                benchmark::DoNotOptimize(
                    baseline::pemToP12(certificatePem(), keyPem(), data().password.c_str(), legacy));
            }));
    }
    pairs.report(state, "command", "libcrypto");
}

const std::vector<std::string> kNames = {"", "CN"};
const std::vector<std::string> kValues = {"", "localhost"};
const std::vector<std::string> kAltNames = {"", "DNS:localhost"};

// MAKE_TLS_CERTIFICATE for a P-256 key, or MAKE_SERVER_CERTIFICATE for an
// RSA key of bits: the same server certificate.
void prepareServer(pwhost::Call& call, int32_t bits) {
    call.addLongint(3);
    if (bits)
        call.addLongint(bits);
    else
        call.addText("p256");
    call.addLongint(365);
    call.addTextArray(kNames);
    call.addTextArray(kValues);
    call.addTextArray(kAltNames);
    if (!bits) call.addText("server");
    for (int i = 0; i < 4; ++i) call.addText(std::string_view{});
}

bool serverMade(benchmark::State& state) {
    pwhost::Call call;
    prepareServer(call, 0);
    call.run(plugin(), 8);
    const baseline::CertificatePem floor = baseline::makeEcServerCertificate(365, "localhost", "DNS:localhost");
    if (call.text(9).empty() || call.text(11).empty() || floor.certificate.empty() || floor.privateKey.empty()) {
        state.SkipWithError("a P-256 server certificate came back empty");
        return false;
    }
    return true;
}

void p256VersusLibcrypto(benchmark::State& state) {
    if (!serverMade(state)) return;
    Pairs pairs;
    for (auto _ : state) {
        pwhost::Call call;
        prepareServer(call, 0);
        state.SetIterationTime(pairs.timePair(
            [&] { call.run(plugin(), 8); },
            [&] { benchmark::DoNotOptimize(baseline::makeEcServerCertificate(365, "localhost", "DNS:localhost")); }));
    }
    pairs.report(state, "command", "libcrypto");
}

// Ours both: the ratio is the RSA-2048 certificate's time over the P-256 one's.
void p256VersusRsa2048(benchmark::State& state) {
    if (!serverMade(state)) return;
    Pairs pairs;
    for (auto _ : state) {
        pwhost::Call p256;
        prepareServer(p256, 0);
        pwhost::Call rsa;
        prepareServer(rsa, 2048);
        state.SetIterationTime(pairs.timePair([&] { p256.run(plugin(), 8); }, [&] { rsa.run(plugin(), 3); }));
    }
    pairs.report(state, "p256", "rsa2048");
}

// Both write a file of the bench's folder, at openssl's default settings.
std::vector<std::string> containerOurs() {
    return {cliPath().string(), "pem-to-p12", (data().dir / "cert.pem").string(), (data().dir / "key.pem").string(),
            "--password-file", data().passwordFile().string(), "--out", (data().dir / "ours.p12").string()};
}
std::vector<std::string> containerOpenssl() {
    return {"openssl", "pkcs12", "-export", "-in", (data().dir / "cert.pem").string(), "-inkey",
            (data().dir / "key.pem").string(), "-passout", "file:" + data().passwordFile().string(), "-out",
            (data().dir / "openssl.p12").string()};
}
std::vector<std::string> p256Ours() {
    return {cliPath().string(), "make-certificate", "--key", "p256", "--san", "DNS:localhost", "--days", "365"};
}
std::vector<std::string> p256Openssl() {
    return {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "-",
            "-sha256", "-days", "365", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"};
}

template <class Body, class... Args>
void add(const std::string& name, int64_t iterations, int repetitions, Body body, Args... args) {
    benchmark::RegisterBenchmark(name.c_str(), body, args...)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
}

void registerKeys() {
    const Plan plan = plans();
    add("p12out_vs_libcrypto/current", plan.p12Iterations, plan.p12Repetitions, containerVersusLibcrypto, false);
    add("p12out_vs_libcrypto/legacy", plan.p12Iterations, plan.p12Repetitions, containerVersusLibcrypto, true);
    add("p256_vs_libcrypto", plan.p12Iterations, plan.p12Repetitions, p256VersusLibcrypto);
    add("p256_vs_rsa2048", plan.unseeded2048Iterations, plan.unseeded2048Repetitions, p256VersusRsa2048);
    add("process_p12out_vs_openssl", plan.processIterations, plan.processRepetitions, processes, containerOurs(),
        containerOpenssl());
    add("process_p256_vs_openssl", plan.makeProcessIterations, plan.makeProcessRepetitions, processes, p256Ours(),
        p256Openssl());
}

const Registrar registrar(registerKeys);

}  // namespace
}  // namespace pwbench
