// The whole command line against the tools a user would take instead, each
// run as a whole process from start to exit, its output thrown away (and
// compared with the peer's once per repetition):
// `openssl pkcs12 -nodes` and `openssl req -x509 -newkey`, and a Python
// process doing the P12 job with the cryptography package (when installed).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "OpenSSLOwners.h"
#include "commands_registry.h"
#include "commands_support.h"

extern char** environ;

namespace pwbench {
namespace {

// Runs argv to its end with no input, its output to the file out (or thrown
// away); answers its exit status (-1 when it could not be started or did
// not exit normally).
int runProcess(const std::vector<std::string>& argv, const char* out = "/dev/null") {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// What a process wrote, when it ran to a zero status.
std::optional<std::string> outputOf(const std::vector<std::string>& argv) {
    const std::filesystem::path file = data().dir / "process-output";
    if (runProcess(argv, file.c_str()) != 0) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool pythonHasCryptography() {
    return runProcess({"python3", "-c", "import cryptography.hazmat.primitives.serialization.pkcs12"}) == 0;
}

using Owned = std::unique_ptr<BIO, OpenSSLDeleter<freeBio>>;

// The first PEM block of label in text, as it stands.
std::string pemBlock(const std::string& text, const std::string& label) {
    const std::string begin = "-----BEGIN " + label + "-----\n", end = "-----END " + label + "-----\n";
    const size_t from = text.find(begin);
    const size_t to = from == std::string::npos ? from : text.find(end, from);
    return to == std::string::npos ? std::string() : text.substr(from, to + end.size() - from);
}

PkeyOwner privateKeyIn(const std::string& text) {
    Owned bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    return PkeyOwner(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

CertificateOwner certificateIn(const std::string& text) {
    Owned bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    return CertificateOwner(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The same P12 job: the same certificate, and the same key in whatever form
// each writes it.
bool sameContainerJob(const std::string& ours, const std::string& peer) {
    const std::string certificate = pemBlock(ours, "CERTIFICATE");
    const PkeyOwner a = privateKeyIn(ours), b = privateKeyIn(peer);
    return !certificate.empty() && certificate == pemBlock(peer, "CERTIFICATE") && a && b &&
           EVP_PKEY_eq(a.get(), b.get()) == 1;
}

// The make job done on both sides (each its own random key): a certificate
// and the private key it belongs to.
bool bothMadeACertificate(const std::string& ours, const std::string& peer) {
    for (const std::string* out : {&ours, &peer}) {
        const CertificateOwner certificate = certificateIn(*out);
        const PkeyOwner key = privateKeyIn(*out);
        if (!certificate || !key || X509_check_private_key(certificate.get(), key.get()) != 1) return false;
    }
    return true;
}

using SameJob = bool (*)(const std::string& ours, const std::string& peer);

// Ours and the peer's process in turns: each repetition first compares what
// both write, then times runs with no output, every exit status checked.
void processes(benchmark::State& state, std::vector<std::string> ours, std::vector<std::string> peer, SameJob same) {
    Pairs pairs;
    const std::optional<std::string> oursOut = outputOf(ours), peerOut = outputOf(peer);
    pairs.check(oursOut && peerOut && same(*oursOut, *peerOut));
    for (auto _ : state) {
        int oursStatus = 0, peerStatus = 0;
        state.SetIterationTime(pairs.timePair([&] { oursStatus = runProcess(ours); },
                                              [&] { peerStatus = runProcess(peer); }));
        pairs.check(oursStatus == 0 && peerStatus == 0);
    }
    pairs.report(state, "pellwick", "peer");
}

std::vector<std::string> p12Ours() {
    return {cliPath().string(), "p12-to-pem", data().modernFile().string(), "--password-file",
            data().passwordFile().string()};
}
std::vector<std::string> p12Openssl() {
    return {"openssl", "pkcs12", "-in", data().modernFile().string(), "-nodes", "-passin",
            "file:" + data().passwordFile().string()};
}
std::vector<std::string> p12Python() {
    return {"python3", (sourceDir() / "commands_p12.py").string(), data().modernFile().string(),
            data().passwordFile().string()};
}
// 1024 bits: key generation, random in length, weighs less against the rest,
// so the medians settle within the run's time.
std::vector<std::string> makeOurs() {
    return {cliPath().string(), "make-certificate", "--bits", "1024", "--digest", "sha256", "--days", "365",
            "--subject", "CN=localhost"};
}
std::vector<std::string> makeOpenssl() {
    return {"openssl", "req", "-x509", "-newkey", "rsa:1024", "-nodes", "-keyout", "-", "-sha256", "-days", "365",
            "-subj", "/CN=localhost"};
}

void add(const std::string& name, std::vector<std::string> ours, std::vector<std::string> peer, SameJob same,
         int64_t iterations, int repetitions) {
    laterTimed(name, {iterations, repetitions}, processes, ours, peer, same);
}

void registerProcesses() {
    const Plan plan = plans();
    add("process_p12_vs_openssl", p12Ours(), p12Openssl(), sameContainerJob, plan.processIterations,
        plan.processRepetitions);
    add("process_make_vs_openssl", makeOurs(), makeOpenssl(), bothMadeACertificate, plan.makeProcessIterations,
        plan.makeProcessRepetitions);
    if (pythonHasCryptography())
        add("process_p12_vs_python", p12Ours(), p12Python(), sameContainerJob, plan.pythonProcessIterations,
            plan.pythonProcessRepetitions);
}

const Registrar registrar(registerProcesses);

}  // namespace
}  // namespace pwbench
