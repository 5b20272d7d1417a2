// make-authority: MAKE_AUTHORITY with the caller's digest, key size,
// validity and subject; the authority's certificate and key into a
// directory, from which make-certificate --issuer issues.
#include <unistd.h>

#include <climits>
#include <ctime>
#include <memory>
#include <string>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "AuthorityFiles.h"
#include "AuthorityHome.h"
#include "CertificateNotes.h"
#include "CryptoOwners.h"
#include "DigestTable.h"
#include "Inspection.h"
#include "loader/Plugin.h"
#include "Output.h"
#include "OutputDirectory.h"
#include "PluginCalls.h"
#include "PrivateFolder.h"
#include "Report.h"
#include "Subcommands.h"

namespace pwcli {
namespace {

// Trust stores tell authorities apart by their names: two made apart get
// names apart, from the moment each is made.
SubjectPairs defaultSubject() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%SZ", &utc);
    return {{"CN", std::string("pellwick local authority ") + stamp}};
}

// Whether the library takes none of the entries, as the plug-in adds them.
bool subjectComesOutEmpty(const SubjectPairs& subject) {
    const NameOwner name(X509_NAME_new());
    if (!name) return false;
    for (const auto& [field, value] : subject)
        if (!field.empty() && !value.empty() && value.size() <= INT_MAX)
            X509_NAME_add_entry_by_txt(name.get(), field.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), -1, 0);
    ERR_clear_error();
    return X509_NAME_entry_count(name.get()) == 0;
}

std::string likelyCause(const MakeAuthorityArgs& args, const AuthorityOutputs& out, const SubjectPairs& subject) {
    if (out.privateKey.empty()) return keyRefusedCause(args.bits);
    if (std::string cause = validityCause(args.days); !cause.empty()) return cause;
    if (subjectComesOutEmpty(subject)) {
        std::string list;
        for (const auto& entry : missingSubjectEntries("", subject)) list += (list.empty() ? "" : "; ") + entry;
        return "the library refused every --subject entry (" + list +
               "), and an authority needs a subject: it names the issuer of every certificate it issues";
    }
    return signingCause(args.digest, args.bits);
}

// The home, made private where it is missing; one that holds an authority
// keeps it, as whatever trusts that one would stop trusting what it issued.
std::unique_ptr<PreparedDirectory> prepareHome(const MakeAuthorityArgs& args, std::string& folder) {
    const Subcommand self = Subcommand::MakeAuthority;
    const AuthorityHome home = findHome(self, args.homeDir);
    if (home.exists)
        if (const auto held = authorityFileIn(home.path))
            throw UsageError(self, "the authority's home " + home.path + " holds an authority already (" + *held +
                                       "), which stays: what trusts it would stop trusting what it issued. To make a new one "
                                       "there, run pellwick trust uninstall and remove its two files; or give --out DIR");
    folder = home.path;
    std::unique_ptr<PreparedDirectory> prepared;
    {
        const PrivateMaking privately;
        prepared = std::make_unique<PreparedDirectory>(self, home.path);
    }
    // As it is now that it is made.
    if (const FolderCheck made = checkPrivateFolder(home.path); !made.fault.empty())
        throw UsageError(self, "the authority's home " + home.path + " is refused: " + made.fault);
    return prepared;
}

}  // namespace

int runMakeAuthority(const MakeAuthorityArgs& args) {
    const Subcommand self = Subcommand::MakeAuthority;
    const SubjectPairs subject = args.subject.empty() ? defaultSubject() : args.subject;
    std::string folder;
    const std::unique_ptr<PreparedDirectory> owned =
        args.outDir ? std::make_unique<PreparedDirectory>(self, *args.outDir) : prepareHome(args, folder);
    PreparedDirectory& prepared = *owned;
    announceSlowKey("make-authority", args.bits);
    noteWeakSettings("make-authority", args.digest, args.bits, SignedBy::Itself);

    pwhost::Plugin plugin(bundlePath());
    const AuthorityOutputs out = callMakeAuthority(plugin, args.digest, args.bits, args.days, subject);

    if (out.certificate.empty() || out.privateKey.empty()) {
        const std::string what =
            emptyOutputsPhrase({{"certificate", out.certificate.empty()}, {"private key", out.privateKey.empty()}});
        reportLine("make-authority", what + ": " + likelyCause(args, out, subject) + "; nothing written");
        return 1;
    }
    if (const auto missing = missingSubjectEntries(out.certificate, subject); !missing.empty()) {
        std::string list;
        for (const auto& entry : missing) {
            if (!list.empty()) list += "; ";
            list += entry;
        }
        reportLine("make-authority", "the certificate's subject lacks " + list + "; nothing written");
        return 1;
    }
    const OutputFile files[] = {{kAuthorityCertificateFile, out.certificate, false},
                                {kAuthorityKeyFile, out.privateKey, true}};
    writeOutputFiles(self, prepared, files);
    prepared.keep();
    if (!args.outDir)
        reportLine("make-authority", "the authority is in " + folder +
                                         "; pellwick trust install trusts it here, pellwick make-certificate "
                                         "--authority --san NAME issues from it");
    return 0;
}

}  // namespace pwcli
