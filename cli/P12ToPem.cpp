// p12-to-pem: P12_TO_PEM_CHAIN on a container file; the certificate, the
// unencrypted key and, when the container holds one, the chain to stdout or
// to a directory.
#include <optional>
#include <string>
#include <utility>

#include "ChainFiles.h"
#include "InputFile.h"
#include "Inspection.h"
#include "loader/Plugin.h"
#include "Output.h"
#include "OutputDirectory.h"
#include "Password.h"
#include "PluginCalls.h"
#include "Report.h"
#include "Subcommands.h"
#include "UsageError.h"

namespace pwcli {
namespace {

std::string likelyCause(const P12ToPemArgs& args, const ContainerOutputs& out, bool fileEmpty, bool emptyByDefault) {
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
        return containerFailure(args.file, container, emptyByDefault);
    }
    if (out.privateKey.empty()) return "the library could not write the container's key";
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
    const std::string password = readPassword(self, args.password, args.file);

    pwhost::Plugin plugin(bundlePath());
    const ContainerOutputs out = callP12ToPemChain(plugin, std::move(container), password);

    if (out.certificate.empty() || out.privateKey.empty()) {
        const std::string what =
            emptyOutputsPhrase({{"certificate", out.certificate.empty()}, {"private key", out.privateKey.empty()}});
        reportLine("p12-to-pem",
                   what + ": " + likelyCause(args, out, fileEmpty, emptyByDefault(args.password)) + "; nothing written");
        return 1;
    }
    const size_t chained = certificateCount(out.chain);
    const std::string count = std::to_string(chained) + (chained == 1 ? " other certificate" : " other certificates");
    if (args.outDir) {
        const std::string full = fullChain(out.certificate, out.chain);
        const OutputFile files[] = {{"certificate.pem", out.certificate, false},
                                    {"private-key.pem", out.privateKey, true},
                                    {kChainFile, out.chain, false},
                                    {kFullChainFile, full, false}};
        // Without a chain, an earlier container's chain files go: they would
        // name another certificate's issuers.
        const std::string_view chainFiles[] = {kChainFile, kFullChainFile};
        writeOutputFiles(self, *prepared, std::span(files, chained ? 4 : 2),
                         chained ? std::span<const std::string_view>() : std::span<const std::string_view>(chainFiles));
        prepared->keep();
        if (chained)
            reportLine("p12-to-pem", "the container holds " + count + ", from the certificate's issuer upwards: " +
                                         prepared->shown() + "/" + std::string(kChainFile) + ", and after the "
                                         "certificate in " + prepared->shown() + "/" + std::string(kFullChainFile));
    } else {
        const std::string_view texts[] = {out.certificate, out.privateKey, out.chain};
        writeToStdout(self, texts);
        if (chained) reportLine("p12-to-pem", "the container holds " + count + ": the chain follows the key");
    }
    return 0;
}

}  // namespace pwcli
