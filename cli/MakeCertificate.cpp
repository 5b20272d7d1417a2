// make-certificate: MAKE_CERTIFICATE with the caller's digest, key size,
// validity and subject, or MAKE_SERVER_CERTIFICATE when alternative names
// are given; four PEM texts to stdout or to a directory.
#include <unistd.h>

#include <optional>
#include <string>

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

// The largest modulus libcrypto will use (OPENSSL_RSA_MAX_MODULUS_BITS); the
// command refuses larger sizes at once, so no wait is announced for them.
constexpr int32_t kMaxKeyBits = 16384;
constexpr int32_t kSlowKeyBits = 4096;
constexpr int32_t kMaxDays = 24855;

constexpr int32_t kMinKeyBits = 512;
constexpr int32_t kClientsMinKeyBits = 2048;

// Choices the command carries out as asked, but not as the caller may think.
void noteChoices(const MakeCertificateArgs& args) {
    const std::string self = "make-certificate";
    if (!isDigestCode(args.digest))
        reportLine(self, "note: digest code " + std::to_string(args.digest) + " is none of 0 to 7; the command signs with " +
                             std::string(digestName(args.digest)));
    else if (kDigests[static_cast<size_t>(args.digest)].weak)
        reportLine(self, "note: today's clients refuse " + std::string(digestName(args.digest)) + " signatures");
    if (args.bits >= kMinKeyBits && args.bits < kClientsMinKeyBits)
        reportLine(self, "note: today's clients refuse keys under 2048 bits, such as this " + std::to_string(args.bits) +
                             "-bit one");
}

// Why, read off which outputs are empty (the command's failure table).
std::string likelyCause(const MakeCertificateArgs& args, const CertificateOutputs& out) {
    const bool keys = !out.publicKey.empty() && !out.privateKey.empty();
    if (out.request.empty() && out.publicKey.empty() && out.privateKey.empty())
        return "the library refused the key size of " + std::to_string(args.bits) +
               " bits (it takes 512 to 16384) or could not make the key";
    if (keys && out.request.empty() && !args.altNames.empty())
        return "an alternative name is not one of DNS:name, IP:address, email:address, URI:uri"
#ifdef _WIN32
               " (host names outside ASCII are given as A-labels, xn--..., in this build)"
#endif
               ", or the library would not sign with " +
               std::string(digestName(args.digest)) + " and a " + std::to_string(args.bits) + "-bit key";
    if (keys && out.request.empty())
        return "the library would not sign with " + std::string(digestName(args.digest)) + " and a " +
               std::to_string(args.bits) + "-bit key" +
               (args.digest == 6 ? " (this libcrypto may be built without MDC-2)"
                                 : " (the key may be too small for the digest)");
    if (keys && out.certificate.empty()) {
        if (args.days < -kMaxDays || args.days > kMaxDays)
            return "the validity of " + std::to_string(args.days) + " days is out of range (-24855 to 24855)";
        return "the library could not issue the certificate";
    }
    return "the library could not write them as PEM";
}

}  // namespace

int runMakeCertificate(const MakeCertificateArgs& args) {
    const Subcommand self = Subcommand::MakeCertificate;
    std::optional<PreparedDirectory> prepared;
    if (args.outDir) prepared.emplace(self, *args.outDir);
    if (args.bits >= kSlowKeyBits && args.bits <= kMaxKeyBits && isatty(STDERR_FILENO))
        reportLine("make-certificate",
                   "generating a " + std::to_string(args.bits) + "-bit RSA key; this may take a while");

    noteChoices(args);

    pwhost::Plugin plugin(bundlePath());
    const CertificateOutputs out =
        args.altNames.empty()
            ? callMakeCertificate(plugin, args.digest, args.bits, args.days, args.subject)
            : callMakeServerCertificate(plugin, args.digest, args.bits, args.days, args.subject, args.altNames);

    if (out.request.empty() || out.certificate.empty() || out.publicKey.empty() || out.privateKey.empty()) {
        const std::string what = emptyOutputsPhrase({{"request", out.request.empty()},
                                                     {"certificate", out.certificate.empty()},
                                                     {"public key", out.publicKey.empty()},
                                                     {"private key", out.privateKey.empty()}});
        reportLine("make-certificate", what + ": " + likelyCause(args, out) + "; nothing written");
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
