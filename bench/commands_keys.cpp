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

// What a container opens to with libcrypto: its certificate and key.
baseline::ContainerPem opened(const std::string& der) {
    return baseline::p12ToPem(reinterpret_cast<const uint8_t*>(der.data()), der.size(), data().password.c_str());
}

// Both sides' containers open to the same certificate and key (their salts
// differ, so their bytes do).
bool sameContainers(const std::string& ours, const std::string& theirs) {
    const baseline::ContainerPem a = opened(ours), b = opened(theirs);
    return !a.certificate.empty() && a.certificate == b.certificate && a.privateKey == b.privateKey;
}

// In turns; every repetition's first pair of containers opened and compared,
// every other pair's both made.
void containerVersusLibcrypto(benchmark::State& state, bool legacy) {
    Pairs pairs;
    bool first = true;
    for (auto _ : state) {
        pwhost::Call call;
        prepareContainer(call, legacy);
        std::string theirs;
        state.SetIterationTime(pairs.timePair(
            [&] { call.run(plugin(), 7); },
            [&] { theirs = baseline::pemToP12(certificatePem(), keyPem(), data().password.c_str(), legacy); }));
        const auto bytes = call.blob(8);
        const std::string ours = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
        pairs.check(first ? sameContainers(ours, theirs) : !ours.empty() && !theirs.empty());
        first = false;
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

// A server certificate came back whole: its certificate and key (each
// side makes a key of its own, so they differ).
bool serverMade(pwhost::Call& call, int first) { return !call.text(first).empty() && !call.text(first + 2).empty(); }

void p256VersusLibcrypto(benchmark::State& state) {
    Pairs pairs;
    for (auto _ : state) {
        pwhost::Call call;
        prepareServer(call, 0);
        baseline::CertificatePem theirs;
        state.SetIterationTime(pairs.timePair(
            [&] { call.run(plugin(), 8); },
            [&] { theirs = baseline::makeEcServerCertificate(365, "localhost", "DNS:localhost"); }));
        pairs.check(serverMade(call, 9) && !theirs.certificate.empty() && !theirs.privateKey.empty());
    }
    pairs.report(state, "command", "libcrypto");
}

// Ours both: the ratio is the RSA-2048 certificate's time over the P-256 one's.
void p256VersusRsa2048(benchmark::State& state) {
    Pairs pairs;
    for (auto _ : state) {
        pwhost::Call p256;
        prepareServer(p256, 0);
        pwhost::Call rsa;
        prepareServer(rsa, 2048);
        state.SetIterationTime(pairs.timePair([&] { p256.run(plugin(), 8); }, [&] { rsa.run(plugin(), 3); }));
        pairs.check(serverMade(p256, 9) && serverMade(rsa, 8));
    }
    pairs.report(state, "p256", "rsa2048");
}

// The containers both processes wrote into the bench's folder open alike.
bool sameContainerFiles(const std::string&, const std::string&) {
    std::ifstream ours(data().dir / "ours.p12", std::ios::binary), theirs(data().dir / "openssl.p12", std::ios::binary);
    return sameContainers(std::string(std::istreambuf_iterator<char>(ours), std::istreambuf_iterator<char>()),
                          std::string(std::istreambuf_iterator<char>(theirs), std::istreambuf_iterator<char>()));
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

void registerKeys() {
    const Plan plan = plans();
    const Runs pairs{plan.p12Iterations, plan.p12Repetitions};
    laterTimed("p12out_vs_libcrypto/current", pairs, containerVersusLibcrypto, false);
    laterTimed("p12out_vs_libcrypto/legacy", pairs, containerVersusLibcrypto, true);
    laterTimed("p256_vs_libcrypto", pairs, p256VersusLibcrypto);
    laterTimed("p256_vs_rsa2048", {plan.unseeded2048Iterations, plan.unseeded2048Repetitions}, p256VersusRsa2048);
    laterTimed("process_p12out_vs_openssl", {plan.processIterations, plan.processRepetitions}, processes,
               containerOurs(), containerOpenssl(), sameContainerFiles);
    laterTimed("process_p256_vs_openssl", {plan.makeProcessIterations, plan.makeProcessRepetitions}, processes,
               p256Ours(), p256Openssl(), bothMadeACertificate);
}

const Registrar registrar(registerKeys);

}  // namespace
}  // namespace pwbench
