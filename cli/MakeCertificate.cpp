// make-certificate: MAKE_CERTIFICATE with the caller's digest, key size,
// validity and subject, or MAKE_SERVER_CERTIFICATE when alternative names
// are given, or ISSUE_SERVER_CERTIFICATE when an authority's directory is
// given too; four PEM texts to stdout or to a directory.
#include <unistd.h>

#include <optional>
#include <string>

#include "AltNameInput.h"
#include "AuthorityFiles.h"
#include "AuthorityHome.h"
#include "CertificateNotes.h"
#include "DigestTable.h"
#include "Inspection.h"
#include "loader/Plugin.h"
#include "Output.h"
#include "OutputDirectory.h"
#include "PluginCalls.h"
#include "Report.h"
#include "Subcommands.h"

namespace pwcli {
namespace {

// Why, read off which outputs are empty (the command's failure table).
std::string likelyCause(const MakeCertificateArgs& args, const CertificateOutputs& out, const AuthorityTexts* issuer,
                        const std::string& issuerDir) {
    const bool keys = !out.publicKey.empty() && !out.privateKey.empty();
    if (issuer && out.request.empty() && out.publicKey.empty() && out.privateKey.empty())
        if (const std::string fault = authorityFault(issuerDir, *issuer); !fault.empty()) return fault;
    if (out.request.empty() && out.publicKey.empty() && out.privateKey.empty())
        return keyRefusedCause(args.bits);
    if (keys && out.request.empty() && !args.altNames.empty()) {
        // The names checked here are well formed: the plug-in judged the others alone.
        std::string unchecked;
        for (const std::string& name : args.altNames)
            if (!checkedHere(name)) unchecked += (unchecked.empty() ? "" : ", ") + name;
        std::string refused = "an alternative name is not one of DNS:name, IP:address, email:address, URI:uri";
        if (!unchecked.empty())
            refused = "the plug-in refused a host name outside ASCII of " + unchecked +
#ifdef _WIN32
                      " (this build takes them only as A-labels, xn--...)";
#else
                      " (no A-label can be made of it)";
#endif
        return refused + ", or the library would not sign with " + std::string(digestName(args.digest)) + " and a " +
               std::to_string(args.bits) + "-bit key";
    }
    if (keys && out.request.empty()) return signingCause(args.digest, args.bits);
    if (keys && out.certificate.empty()) {
        if (std::string cause = validityCause(args.days); !cause.empty()) return cause;
        if (issuer)
            if (const std::string refused = namesTheAuthorityRefuses(*issuer, out.request); !refused.empty())
                return "the name constraints of " + *args.issuerDir + "/authority.pem do not admit " + refused +
                       " (clients would refuse the certificate for them)";
        if (issuer)
            return "the library could not issue the certificate (the authority's key may be too small for " +
                   std::string(digestName(args.digest)) + ")";
        return "the library could not issue the certificate";
    }
    return "the library could not write them as PEM";
}

}  // namespace

int runMakeCertificate(const MakeCertificateArgs& args) {
    const Subcommand self = Subcommand::MakeCertificate;
    // The authority is read before anything is made, so that a missing file
    // costs no key generation.
    const std::optional<std::string> issuerDir =
        args.fromHome ? homeWithAuthority(self, args.homeDir) : args.issuerDir;
    std::optional<AuthorityTexts> issuer;
    if (issuerDir) issuer = readAuthorityFiles(self, *issuerDir);
    std::optional<PreparedDirectory> prepared;
    if (args.outDir) prepared.emplace(self, *args.outDir);
    announceSlowKey("make-certificate", args.bits);

    noteWeakSettings("make-certificate", args.digest, args.bits, issuer ? SignedBy::Authority : SignedBy::Itself);
    if (!args.altNames.empty()) noteServerValidity("make-certificate", args.days);

    pwhost::Plugin plugin(bundlePath());
    const CertificateOutputs out =
        issuer ? callIssueServerCertificate(plugin, issuer->certificate, issuer->privateKey, args.digest, args.bits,
                                            args.days, args.subject, args.altNames)
        : args.altNames.empty()
            ? callMakeCertificate(plugin, args.digest, args.bits, args.days, args.subject)
            : callMakeServerCertificate(plugin, args.digest, args.bits, args.days, args.subject, args.altNames);

    if (out.request.empty() || out.certificate.empty() || out.publicKey.empty() || out.privateKey.empty()) {
        const std::string what = emptyOutputsPhrase({{"request", out.request.empty()},
                                                     {"certificate", out.certificate.empty()},
                                                     {"public key", out.publicKey.empty()},
                                                     {"private key", out.privateKey.empty()}});
        reportLine("make-certificate",
                   what + ": " + likelyCause(args, out, issuer ? &*issuer : nullptr, issuerDir.value_or("")) +
                       "; nothing written");
        return 1;
    }
    // The plug-in leaves out an entry the library refuses; the caller asked for all.
    if (const auto missing = missingSubjectEntries(out.certificate, args.subject); !missing.empty()) {
        std::string list;
        for (const auto& entry : missing) {
            if (!list.empty()) list += "; ";
            list += entry;
        }
        reportLine("make-certificate", "the certificate's subject lacks " + list + "; nothing written");
        return 1;
    }
    if (issuer) noteOutlivesAuthority("make-certificate", out.certificate, issuer->certificate);
    if (!args.altNames.empty())
        for (const std::string& name : commonNamesOutsideAltNames(out.certificate))
            reportLine("make-certificate", "note: the common name " + name +
                                               " is none of the certificate's --san names; viewers show it, but "
                                               "clients match host names against the --san names only");
    if (args.outDir) {
        const OutputFile files[] = {{"request.pem", out.request, false},
                                    {"certificate.pem", out.certificate, false},
                                    {"public-key.pem", out.publicKey, false},
                                    {"private-key.pem", out.privateKey, true}};
        writeOutputFiles(self, *prepared, files);
        prepared->keep();
    } else {
        const std::string_view texts[] = {out.request, out.certificate, out.publicKey, out.privateKey};
        writeToStdout(self, texts);
    }
    return 0;
}

}  // namespace pwcli
