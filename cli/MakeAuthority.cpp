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
#include "Password.h"
#include "PluginCalls.h"
#include "PrivateFolder.h"
#include "Report.h"
#include "Subcommands.h"

namespace pwcli {
namespace {

// Trust stores tell authorities apart by their names: two made apart get
// names apart, from the moment each is made.
SubjectPairs defaultSubject() {
    // UTC, so that the name does not depend on the machine's time zone.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    // The two functions take the same arguments in opposite order.
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    // The text takes 20 characters and the closing zero, as in "2001-02-03 04:05:06Z", so it fits.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%SZ", &utc);
    return {{"CN", std::string("pellwick local authority ") + stamp}};
}

// Whether the library takes none of the entries, as the plug-in adds them.
bool subjectComesOutEmpty(const SubjectPairs& subject) {
    // Without memory for the name nothing can be concluded, and the caller goes on to other
    // causes.
    const NameOwner name(X509_NAME_new());
    if (!name) return false;
    for (const auto& [field, value] : subject)
        if (!field.empty() && !value.empty() && value.size() <= INT_MAX)
            X509_NAME_add_entry_by_txt(name.get(), field.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), -1, 0);
    ERR_clear_error();
    // Refused entries add nothing to the name, so a count of 0 means that not one was taken.
    return X509_NAME_entry_count(name.get()) == 0;
}

// Follows the order in which making an authority can fail: no key, then the validity, the subject,
// and last the signature. The first that applies is returned.
std::string likelyCause(const MakeAuthorityArgs& args, const AuthorityOutputs& out, const SubjectPairs& subject) {
    const bool rsa = args.key == KeyChoice::Rsa;
    if (out.privateKey.empty()) return rsa ? keyRefusedCause(args.bits) : "the library could not make the key";
    if (std::string cause = validityCause(args.days); !cause.empty()) return cause;
    if (subjectComesOutEmpty(subject)) {
        std::string list;
        // With no certificate to compare against, each entry comes back as missing, together with
        // its rule.
        for (const auto& entry : missingSubjectEntries("", subject)) list += (list.empty() ? "" : "; ") + entry;
        return "the library refused every --subject entry (" + list +
               "), and an authority needs a subject: it names the issuer of every certificate it issues";
    }
    return rsa ? signingCause(args.digest, args.bits)
               : ecdsaSigningCause(args.digest, args.key == KeyChoice::P384 ? "P-384" : "P-256");
}

// The home, made private where it is missing; one that holds an authority
// keeps it, as whatever trusts that one would stop trusting what it issued.
std::unique_ptr<PreparedDirectory> prepareHome(const MakeAuthorityArgs& args, std::string& folder) {
    // The check for an existing authority comes before anything is made, so a refusal leaves the
    // home as it was.
    const Subcommand self = Subcommand::MakeAuthority;
    const AuthorityHome home = findHome(self, args.homeDir);
    if (home.exists)
        if (const auto held = authorityFileIn(home.path))
            throw UsageError(self, "the authority's home " + home.path + " holds an authority already (" + *held +
                                       "), which stays: what trusts it would stop trusting what it issued. To make a new one "
                                       "there, run pellwick trust uninstall and remove its two files; or give --out DIR");
    // Handed back for the closing message; it stays empty when --out is given.
    folder = home.path;
    std::unique_ptr<PreparedDirectory> prepared;
    {
        // Lives only in this block, so it is in force while the directory is made and ends before
        // the check below.
        const PrivateMaking privately;
        prepared = std::make_unique<PreparedDirectory>(self, home.path);
    }
    // As it is now that it is made.
    if (const FolderCheck made = checkPrivateFolder(home.path); !made.fault.empty())
        throw UsageError(self, "the authority's home " + home.path + " is refused: " + made.fault);
    return prepared;
}

constexpr std::string_view kContainerFile = "authority.p12";

}  // namespace

// Returns 0 once the files are written, and 1 with a reported reason when the plug-in's result is
// unusable. Everything is made and checked in memory before the first file is written.
int runMakeAuthority(const MakeAuthorityArgs& args) {
    const Subcommand self = Subcommand::MakeAuthority;
    const SubjectPairs subject = args.subject.empty() ? defaultSubject() : args.subject;
    std::string folder;
    // Either way the directory is owned here until the function ends, and it is kept only if
    // keep() is reached.
    const std::unique_ptr<PreparedDirectory> owned =
        args.outDir ? std::make_unique<PreparedDirectory>(self, *args.outDir) : prepareHome(args, folder);
    PreparedDirectory& prepared = *owned;
    std::string password;
    // Asked for before the key is made, so the user need not wait for a slow RSA key before
    // typing.
    if (args.pkcs12) password = readNewPassword(self, args.password, prepared.shown() + "/" + std::string(kContainerFile));
    const bool rsa = args.key == KeyChoice::Rsa;
    if (rsa) announceSlowKey("make-authority", args.bits);
    noteWeakSettings("make-authority", args.digest, rsa ? args.bits : 0, SignedBy::Itself);

    pwhost::Plugin plugin(bundlePath());
    // RSA is described by its size in bits, the other kinds by a text naming the key.
    const AuthorityOutputs out =
        rsa ? callMakeAuthority(plugin, args.digest, args.bits, args.days, subject)
            : callMakeTlsAuthority(plugin, args.digest, keyKindText(args.key, args.bits), args.days, subject);

    // One empty output is enough to stop, since a certificate without its key could issue nothing.
    if (out.certificate.empty() || out.privateKey.empty()) {
        const std::string what =
            emptyOutputsPhrase({{"certificate", out.certificate.empty()}, {"private key", out.privateKey.empty()}});
        reportLine("make-authority", what + ": " + likelyCause(args, out, subject) + "; nothing written");
        return 1;
    }
    // A certificate may come back even though the library refused some entries. It is not written,
    // as the user would get an authority with another name than asked for.
    if (const auto missing = missingSubjectEntries(out.certificate, subject); !missing.empty()) {
        std::string list;
        for (const auto& entry : missing) {
            if (!list.empty()) list += "; ";
            list += entry;
        }
        reportLine("make-authority", "the certificate's subject lacks " + list + "; nothing written");
        return 1;
    }
    // Stays empty without --pkcs12, and is then left out of the files written.
    std::string container;
    if (args.pkcs12) {
        const std::string name = firstCommonName(subject);
        // The empty third field is the chain: an authority that signs itself has no certificates
        // above it.
        container = callPemToP12(plugin, {out.certificate, out.privateKey, "", password, name});
        if (container.empty()) {
            reportLine("make-authority", "the container came back empty: the library could not write it; nothing written");
            return 1;
        }
        if (password.empty()) noteEmptyPassword("make-authority", args.password);
    }
    // The container must stay last, as the span below takes the first two files or all three.
    const OutputFile files[] = {{kAuthorityCertificateFile, out.certificate, false},
                                {kAuthorityKeyFile, out.privateKey, true},
                                {kContainerFile, container, true}};
    // Without --pkcs12 an earlier run's container, of another key, goes.
    const std::string_view stale[] = {kContainerFile};
    writeOutputFiles(self, prepared, std::span(files, args.pkcs12 ? 3 : 2),
                     args.pkcs12 ? std::span<const std::string_view>() : std::span<const std::string_view>(stale));
    // Reached only after the files are written; the error returns above leave without it.
    prepared.keep();
    // Shown only for the home, since with --out the user chose the directory and folder is empty.
    if (!args.outDir)
        reportLine("make-authority", "the authority is in " + folder +
                                         "; pellwick trust install trusts it here, pellwick make-certificate "
                                         "--authority --san NAME issues from it");
    return 0;
}

}  // namespace pwcli
