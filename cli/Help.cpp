#include "Help.h"

#include <string>
#include <utility>

#include "CertificateLimits.h"
#include "DigestTable.h"
#include "Options.h"

namespace pwcli {
namespace {

constexpr std::string_view kMainUsage =
    "usage: pellwick make-certificate [OPTIONS] | pellwick make-authority --out DIR [OPTIONS] | "
    "pellwick p12-to-pem FILE [OPTIONS] | pellwick --help | pellwick --version\n";

constexpr std::string_view kMainHelp =
    "pellwick: runs the pellwick plug-in's commands through the stand-in host.\n"
    "\n"
    "  pellwick make-certificate ...   a new RSA key pair, a signing request and a self-signed certificate\n"
    "                                  (with --issuer, one issued by a local authority)\n"
    "  pellwick make-authority ...     a local certificate authority that issues server certificates\n"
    "  pellwick p12-to-pem FILE ...    the certificate and the RSA private key of a PKCS#12 file\n"
    "  pellwick COMMAND --help         the options of a command\n"
    "  pellwick --version              the version\n"
    "\n"
    "Options take their value as the next argument or after \"=\" (--days=-10).\n"
    "The plug-in loaded is the build's pellwick.bundle, or the one named by the\n"
    "environment variable PELLWICK_BUNDLE.\n"
    "\n"
    "Exit status: 0 when every output came back, 1 when the command gave back one\n"
    "or more empty outputs or a subject entry was left out (stderr says which and\n"
    "why), 2 when the run could not be made (a bad option or number, a file that\n"
    "cannot be read or written).\n";

constexpr std::string_view kMakeCertificateIntro =
    "Runs MAKE_CERTIFICATE: a new RSA key pair, a PKCS#10 signing request for the\n"
    "subject, and a self-signed X.509 v3 certificate for that request. With --san,\n"
    "runs MAKE_SERVER_CERTIFICATE: the names go into the request and into the\n"
    "certificate, which TLS clients then accept for them (a random serial number,\n"
    "an end entity's constraints, key usages for TLS servers and clients). With\n"
    "--issuer as well, runs ISSUE_SERVER_CERTIFICATE: the same certificate, issued\n"
    "and signed by the authority that make-authority wrote into that directory;\n"
    "clients that trust the authority accept it.\n"
    "\n";

constexpr std::string_view kMakeCertificateEnd =
    "\n"
    "Without --out the four PEM texts go to standard output in that order: request,\n"
    "certificate, public key (PKCS#1 RSA PUBLIC KEY), private key (PKCS#1 RSA\n"
    "PRIVATE KEY, unencrypted).\n"
    "\n"
    "When any output comes back empty, or the certificate's subject lacks an entry\n"
    "that was asked for, the run writes nothing at all, neither files nor standard\n"
    "output (directories it created are removed again), says on stderr what is\n"
    "missing and why, and exits with status 1. With --out the directory holds the\n"
    "old files or the new set, never a mix, even when a write fails or the run is\n"
    "interrupted. Standard output is not all-or-nothing: a write that fails there\n"
    "half way ends the run with status 2.\n";

constexpr std::string_view kMakeAuthorityIntro =
    "Runs MAKE_AUTHORITY: a new RSA key pair and a self-signed certificate of an\n"
    "authority (basicConstraints CA:TRUE with pathLenConstraint 0, keyUsage\n"
    "keyCertSign and cRLSign) that issues server certificates with\n"
    "make-certificate --issuer DIR. Trust authority.pem once on each machine (as an\n"
    "authority: docs/commands.md says how for each client); the certificates it\n"
    "issues are then accepted, renewed ones too. Keep authority-key.pem secret:\n"
    "whoever holds it can make certificates that those machines accept for any name.\n"
    "\n";

constexpr std::string_view kMakeAuthorityEnd =
    "\n"
    "When an output comes back empty the run writes nothing (a directory it created\n"
    "is removed again), says on stderr what is missing and why, and exits with\n"
    "status 1. DIR holds the old files or the new pair, never a mix.\n";

constexpr std::string_view kP12ToPemIntro =
    "Runs P12_TO_PEM: opens the PKCS#12 container FILE (.p12 or .pfx, DER) and\n"
    "gives its certificate and its RSA private key, the key unencrypted.\n"
    "\n"
    "The password never goes on the command line; give at most one of:\n";

constexpr std::string_view kP12ToPemEnd =
    "\n"
    "With no password option, a terminal on standard input is asked for the\n"
    "password without echo; otherwise the password is empty. A password is at\n"
    "most 64 KiB and holds no NUL byte.\n"
    "\n"
    "Without --out both PEM texts go to standard output, the certificate first.\n"
    "FILE must be a regular file of at most 64 MiB.\n"
    "\n"
    "When an output comes back empty (a wrong password, not a PKCS#12 file, a key\n"
    "that is not RSA, a container with no key) the run writes nothing at all (a\n"
    "directory it created is removed again), says on stderr which output is missing\n"
    "and why, and exits with status 1.\n";

constexpr size_t kHelpColumn = 24;
constexpr size_t kWidth = 80;

std::string nameAndValue(const OptionInfo& option) {
    std::string text(option.name);
    if (!option.value.empty()) {
        text += ' ';
        text += option.value;
    }
    return text;
}

// The option help's marks, filled from the facts the plug-in shares.
std::string expanded(std::string_view help) {
    const std::pair<std::string_view, std::string> facts[] = {
        {"{digests}", digestNames()},
        {"{last digest code}", std::to_string(pwfacts::kLastDigestCode)},
        {"{default digest}", std::string(digestName(kDefaultDigest))},
        {"{default bits}", std::to_string(pwfacts::kDefaultKeyBits)},
        {"{min bits}", std::to_string(pwfacts::kMinKeyBits)},
        {"{max bits}", std::to_string(pwfacts::kMaxKeyBits)},
        {"{default days}", std::to_string(pwfacts::kDefaultValidityDays)},
        {"{max days}", std::to_string(pwfacts::kMaxValidityDays)},
    };
    std::string text(help);
    for (const auto& [mark, value] : facts)
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    return text;
}

// "  --name VALUE" and the help beside it, wrapped at kWidth.
std::string optionLines(const OptionInfo& option) {
    std::string line = "  " + nameAndValue(option);
    std::string out;
    if (line.size() + 2 > kHelpColumn) {
        out += line + "\n";
        line.clear();
    }
    line.resize(kHelpColumn, ' ');
    const std::string text = expanded(option.help);
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(pos, end - pos);
        if (!first && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line.assign(kHelpColumn, ' ');
            first = true;
        }
        if (!first) line += ' ';
        line += word;
        first = false;
        pos = end + 1;
    }
    return out + line + "\n";
}

std::string optionList(Subcommand about) {
    std::string list;
    int group = -1;
    for (const auto& option : optionsOf(about)) {
        if (group != -1 && option.group != group) list += '\n';  // a group stands apart
        group = option.group;
        list += optionLines(option);
    }
    return list;
}

std::string_view commandName(Subcommand about) {
    switch (about) {
        case Subcommand::MakeCertificate: return "make-certificate";
        case Subcommand::MakeAuthority: return "make-authority";
        default: return "p12-to-pem";
    }
}

}  // namespace

std::string usageLine(Subcommand about) {
    if (about == Subcommand::None) return std::string(kMainUsage);
    std::string line = "usage: pellwick " + std::string(commandName(about));
    if (about == Subcommand::P12ToPem) line += " FILE";
    const auto options = optionsOf(about);
    for (size_t i = 0; i < options.size(); ++i) {
        line += " [" + nameAndValue(options[i]);
        // The others of its group share the brackets.
        while (options[i].group != 0 && i + 1 < options.size() && options[i + 1].group == options[i].group)
            line += " | " + nameAndValue(options[++i]);
        line += options[i].repeatable ? "]..." : "]";
    }
    return line + "\n";
}

std::string helpText(Subcommand about) {
    switch (about) {
        case Subcommand::MakeCertificate:
            return std::string(kMakeCertificateIntro) + optionList(about) + std::string(kMakeCertificateEnd);
        case Subcommand::P12ToPem: return std::string(kP12ToPemIntro) + optionList(about) + std::string(kP12ToPemEnd);
        case Subcommand::MakeAuthority:
            return std::string(kMakeAuthorityIntro) + optionList(about) + std::string(kMakeAuthorityEnd);
        case Subcommand::None: break;
    }
    return std::string(kMainHelp);
}

std::string_view versionText() { return "pellwick " PELLWICK_VERSION "\n"; }

}  // namespace pwcli
