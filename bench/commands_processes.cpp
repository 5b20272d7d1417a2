// The whole command line against the tools a user would take instead, each
// run as a whole process from start to exit, its output thrown away (and
// compared with the peer's once per repetition):
// `openssl pkcs12 -nodes` and `openssl req -x509 -newkey`, and a Python
// process doing the P12 job with the cryptography package (when installed).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "commands_registry.h"
#include "commands_support.h"

namespace pwbench {
namespace {

bool pythonHasCryptography() {
    return runProcess({"python3", "-c", "import cryptography.hazmat.primitives.serialization.pkcs12"}) == 0;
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
