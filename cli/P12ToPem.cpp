// p12-to-pem: P12_TO_PEM on a container file; the certificate and the
// unencrypted RSA key to stdout or to a directory.
#include <optional>
#include <string>
#include <utility>

#include "InputFile.h"
#include "Inspection.h"
#include "loader/Plugin.h"
#include "Output.h"
#include "OutputDirectory.h"
#include "Password.h"
#include "PasswordPrompt.h"
#include "PluginCalls.h"
#include "Report.h"
#include "Subcommands.h"
#include "UsageError.h"

namespace pwcli {
namespace {

std::string likelyCause(const P12ToPemArgs& args, const ContainerOutputs& out, bool fileEmpty, bool emptyPassword,
                        bool emptyByDefault) {
    if (out.certificate.empty() && out.privateKey.empty()) {
        if (fileEmpty) return "the file is empty";
        // The bytes were given up for the call; they are read again only to
        // tell why the container did not open.
        std::string container;
        try {
            container = readContainerFile(args.file);
        } catch (const UsageError&) {
            return "the container did not open, and " + args.file + " could not be read again to tell why";
        }
        return containerFailure(args.file, container, emptyPassword, emptyByDefault);
    }
    if (out.privateKey.empty()) return "the container's key is not an RSA key";
    return "the container holds no certificate for its key";
}

}  // namespace

int runP12ToPem(const P12ToPemArgs& args) {
    const Subcommand self = Subcommand::P12ToPem;
    // Everything that can fail on the caller's side is checked before the password is asked for.
    std::string container = readContainerFile(args.file);
    const bool fileEmpty = container.empty();
    std::optional<PreparedDirectory> prepared;
    if (args.outDir) prepared.emplace(self, *args.outDir);
    const std::string password = readPassword(args);
    const bool emptyByDefault = args.passwordSource == PasswordSource::Default && !terminalOnStandardInput();

    pwhost::Plugin plugin(bundlePath());
    const ContainerOutputs out = callP12ToPem(plugin, std::move(container), password);

    if (out.certificate.empty() || out.privateKey.empty()) {
        const std::string what =
            emptyOutputsPhrase({{"certificate", out.certificate.empty()}, {"private key", out.privateKey.empty()}});
        reportLine("p12-to-pem", what + ": " + likelyCause(args, out, fileEmpty, password.empty(), emptyByDefault) + "; nothing written");
        return 1;
    }
    if (args.outDir) {
        const OutputFile files[] = {{"certificate.pem", out.certificate, false},
                                    {"private-key.pem", out.privateKey, true}};
        writeOutputFiles(self, *prepared, files);
        prepared->keep();
    } else {
        const std::string_view texts[] = {out.certificate, out.privateKey};
        writeToStdout(self, texts);
    }
    return 0;
}

}  // namespace pwcli
