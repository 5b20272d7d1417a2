// pem-to-p12: PEM_TO_P12 on a certificate, its key and a chain from files;
// the container into a file, written all at once or not at all.
#include <filesystem>
#include <optional>
#include <string>

#include "InputFile.h"
#include "Inspection.h"
#include "loader/Plugin.h"
#include "Output.h"
#include "OutputDirectory.h"
#include "Password.h"
#include "PluginCalls.h"
#include "Report.h"
#include "Subcommands.h"

namespace pwcli {
namespace {

// A certificate, a key or a chain holds a few kilobytes.
constexpr size_t kMaxPemBytes = 1024 * 1024;

std::string readPem(const std::string& path) {
    return readInputFile(Subcommand::PemToP12, path, kMaxPemBytes,
                         " is larger than 1 MiB, far more than any PEM certificate, key or chain; refused");
}

}  // namespace

int runPemToP12(const PemToP12Args& args) {
    const Subcommand self = Subcommand::PemToP12;
    const std::string certificate = readPem(args.certificateFile);
    const std::string key = readPem(args.keyFile);
    const std::string chain = args.chainFile ? readPem(*args.chainFile) : std::string();
    // The container's directory, made ready as --out DIR is; the file its own.
    const std::filesystem::path out(args.outFile);
    const std::string name = out.filename().string();
    const std::string parent = out.has_parent_path() ? out.parent_path().string() : ".";
    if (name.empty() || name == "." || name == "..") throw UsageError(self, "option --out: '" + args.outFile + "' names no file");
    PreparedDirectory prepared(self, parent);
    const std::string password = readNewPassword(self, args.password, args.outFile);

    pwhost::Plugin plugin(bundlePath());
    const std::string container =
        callPemToP12(plugin, {certificate, key, chain, password, args.name, args.iterations, args.legacy});
    if (container.empty()) {
        std::string cause = containerInputsFault({args.certificateFile, args.keyFile, args.chainFile.value_or(""),
                                                  certificate, key, chain, args.name});
        if (cause.empty()) cause = "the library could not write it";
        reportLine("pem-to-p12", "the container came back empty: " + cause + "; nothing written");
        return 1;
    }
    if (password.empty()) noteEmptyPassword("pem-to-p12", args.password);
    writeLoneFile(self, prepared, {name, container, true});
    prepared.keep();
    return 0;
}

}  // namespace pwcli
