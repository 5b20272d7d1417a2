// make-certificate: MAKE_CERTIFICATE with the caller's digest, key size,
// validity and subject, or MAKE_SERVER_CERTIFICATE when alternative names
// are given, or ISSUE_SERVER_CERTIFICATE when an authority's directory is
// given too; MAKE_TLS_CERTIFICATE and ISSUE_TLS_CERTIFICATE for an ECDSA key
// or a client's certificate; ISSUE_REQUESTED_CERTIFICATE for a request of
// the caller's. PEM texts to stdout or to a directory, and with --pkcs12 a
// container beside them.
#include <unistd.h>

#include <optional>
#include <string>

#include "AltNameInput.h"
#include "AuthorityFiles.h"
#include "AuthorityHome.h"
#include "CertificateNotes.h"
#include "DigestTable.h"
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

// One constant serves the password call, the file list and the stale list, so that a run without
// --pkcs12 removes exactly the name that a run with it writes.
constexpr std::string_view kContainerFile = "certificate.p12";
constexpr const char* kSelf = "make-certificate";

// Whatever is not P384 reads as P-256, Rsa too, so likelyCause calls this only on its branch for
// keys that are not RSA.
const char* curveName(KeyChoice key) { return key == KeyChoice::P384 ? "P-384" : "P-256"; }

// Why, read off which outputs are empty (the command's failure table).
std::string likelyCause(const MakeCertificateArgs& args, const CertificateOutputs& out, const AuthorityTexts* issuer,
                        const std::string& issuerDir) {
    // The outputs show how far the work came: both key halves but no request means the request
    // failed, and a request without a certificate means the issuing did. One key half alone does
    // not count as keys.
    const bool keys = !out.publicKey.empty() && !out.privateKey.empty();
    const bool rsa = args.key == KeyChoice::Rsa;
    // An authority that cannot be used may leave the same three outputs empty as a failed key, so
    // its files are looked at first. An empty fault text means nothing was found there, and the
    // next test answers.
    if (issuer && out.request.empty() && out.publicKey.empty() && out.privateKey.empty())
        if (const std::string fault = authorityFault(issuerDir, *issuer); !fault.empty()) return fault;
    if (out.request.empty() && out.publicKey.empty() && out.privateKey.empty())
        return rsa ? keyRefusedCause(args.bits) : "the library could not make the key";
    // Worked out ahead of the branches because two of them use it: with alternative names it is
    // the second of two possible causes, without them the only one.
    const std::string signing = rsa ? signingCause(args.digest, args.bits) : ecdsaSigningCause(args.digest, curveName(args.key));
    if (keys && out.request.empty() && !args.altNames.empty()) {
        // The names checked here are well formed: the plug-in judged the others alone.
        std::string unchecked;
        // Names are joined with a comma from the second one on: two unchecked names a and b give
        // "a, b". If each name was checked here the list stays empty, and the general sentence
        // about the accepted forms is kept.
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
        // The empty request does not tell a refused name from a failed signature, so the message
        // offers both.
        return refused + ", or " + signing;
    }
    if (keys && out.request.empty()) return signing;
    // The request is known to be filled here, since the test above has returned otherwise. Causes
    // go from the particular to the general: the validity, then the authority's name constraints,
    // then a plain refusal.
    if (keys && out.certificate.empty()) {
        if (std::string cause = validityCause(args.days); !cause.empty()) return cause;
        // The names are taken from the finished request, as there is no certificate to read them
        // from.
        if (issuer)
            if (const std::string refused = namesTheAuthorityRefuses(*issuer, out.request); !refused.empty())
                return "the name constraints of " + issuerDir + "/authority.pem do not admit " + refused +
                       " (clients would refuse the certificate for them)";
        if (issuer)
            return "the library could not issue the certificate (the authority's key may be too small for " +
                   std::string(digestName(args.digest)) + ")";
        return "the library could not issue the certificate";
    }
    // What is left are mixed results, such as a public key without its private key: keys is false
    // then, yet the outputs are not all empty, so none of the tests above applies.
    return "the library could not write them as PEM";
}

// A request the caller made holds a few kilobytes.
constexpr size_t kMaxRequestBytes = 1024 * 1024;

// --csr: the certificate alone, for the request's key.
int issueForRequest(const MakeCertificateArgs& args, const std::string& issuerDir, const AuthorityTexts& issuer,
                    const std::string& request, std::optional<PreparedDirectory>& prepared) {
    const Subcommand self = Subcommand::MakeCertificate;
    // The size is given as 0 because no key is made on this path; the request brings its own.
    noteWeakSettings(kSelf, args.digest, 0, SignedBy::Authority);
    noteServerValidity(kSelf, args.days);
    pwhost::Plugin plugin(bundlePath());
    // One text comes back instead of a set of four, and an empty one is the only sign of failure.
    const std::string certificate = callIssueRequestedCertificate(plugin, issuer.certificate, issuer.privateKey, request,
                                                                  args.digest, args.days, args.client ? "client" : "server");
    if (certificate.empty()) {
        // Each later check runs only while cause is still empty, so the first fault found is the
        // one reported: authority, request, validity, name constraints. The last step fills in a
        // general text, so the report never lacks a reason.
        std::string cause = authorityFault(issuerDir, issuer);
        if (cause.empty()) cause = requestFault(*args.csrFile, request);
        if (cause.empty()) cause = validityCause(args.days);
        if (cause.empty())
            if (const std::string refused = namesTheAuthorityRefuses(issuer, request); !refused.empty())
                cause = "the name constraints of " + issuerDir + "/authority.pem do not admit " + refused +
                        " (clients would refuse the certificate for them)";
        if (cause.empty())
            cause = "the library could not issue it (the authority's key may be too small for " +
                    std::string(digestName(args.digest)) + ")";
        reportLine(kSelf, "the certificate came back empty: " + cause + "; nothing written");
        return 1;
    }
    noteOutlivesAuthority(kSelf, certificate, issuer.certificate);
    // These are notes only: the certificate is still written and the run still returns 0.
    for (const std::string& name : commonNamesOutsideAltNames(certificate))
        reportLine(kSelf, "note: the common name " + name +
                              " is none of the request's alternative names; viewers show it, but clients match host "
                              "names against the alternative names only");
    if (args.outDir) {
        // The last field is false because a certificate is no secret. No private key appears here,
        // as the caller of the request holds it.
        const OutputFile files[] = {{"certificate.pem", certificate, false}};
        writeOutputFiles(self, *prepared, files);
        // Comes after the write, which throws when it fails, so a directory is kept only once the
        // certificate is in it.
        prepared->keep();
    } else {
        const std::string_view texts[] = {certificate};
        writeToStdout(self, texts);
    }
    return 0;
}

}  // namespace

// Inputs are read first, then the key and certificate are made, then the result is checked, and
// only a complete result is written. An incomplete answer of the plug-in gives one report line and
// 1; a failed write leaves as an exception.
int runMakeCertificate(const MakeCertificateArgs& args) {
    const Subcommand self = Subcommand::MakeCertificate;
    // The authority and the request are read before anything is made, so
    // that a missing file costs no key generation.
    const std::optional<std::string> issuerDir =
        args.fromHome ? homeWithAuthority(self, args.homeDir) : args.issuerDir;
    // Stays empty for a certificate signed with its own key. The steps below test it to learn who
    // signs.
    std::optional<AuthorityTexts> issuer;
    if (issuerDir) issuer = readAuthorityFiles(self, *issuerDir);
    std::string request;
    if (args.csrFile)
        request = readInputFile(self, *args.csrFile, kMaxRequestBytes,
                                " is larger than 1 MiB, far more than any certification request; refused");
    std::optional<PreparedDirectory> prepared;
    if (args.outDir) prepared.emplace(self, *args.outDir);
    // Both the directory and the authority are dereferenced untested, so arguments with a request
    // must also name an authority.
    if (args.csrFile) return issueForRequest(args, *issuerDir, *issuer, request, prepared);
    // And the container's password, before the key is made.
    std::string password;
    // The path needs a prepared directory, so --pkcs12 has to come with an output directory.
    if (args.pkcs12) password = readNewPassword(self, args.password, prepared->shown() + "/" + std::string(kContainerFile));
    const bool rsa = args.key == KeyChoice::Rsa;
    if (rsa) announceSlowKey(kSelf, args.bits);

    // An ECDSA key passes 0 for the size, because args.bits speaks of RSA keys only.
    noteWeakSettings(kSelf, args.digest, rsa ? args.bits : 0, issuer ? SignedBy::Authority : SignedBy::Itself);
    if (!args.altNames.empty()) noteServerValidity(kSelf, args.days);

    // The same plug-in object serves the certificate call and, further down, the container call.
    pwhost::Plugin plugin(bundlePath());
    // Commands 2, 3 and 5 make what they always made; an ECDSA key or a
    // client's certificate is the keyed commands'.
    const bool keyed = !rsa || args.client;
    // The keyed test comes first and wins over the issuer: an RSA client certificate from an
    // authority goes to callTlsCertificate, while an RSA server certificate from the same
    // authority goes to callIssueServerCertificate. Without an authority the keyed call gets two
    // null pointers, and an RSA server run is split by whether alternative names were given.
    const CertificateOutputs out =
        keyed ? callTlsCertificate(plugin, issuer ? &issuer->certificate : nullptr, issuer ? &issuer->privateKey : nullptr,
                                   args.digest, keyKindText(args.key, args.bits), args.days, args.subject, args.altNames,
                                   args.client ? "client" : "server")
        : issuer ? callIssueServerCertificate(plugin, issuer->certificate, issuer->privateKey, args.digest, args.bits,
                                              args.days, args.subject, args.altNames)
        : args.altNames.empty()
            ? callMakeCertificate(plugin, args.digest, args.bits, args.days, args.subject)
            : callMakeServerCertificate(plugin, args.digest, args.bits, args.days, args.subject, args.altNames);

    // One empty text out of four fails the whole run, so that a partial set, such as a certificate
    // without its key, is never written.
    if (out.request.empty() || out.certificate.empty() || out.publicKey.empty() || out.privateKey.empty()) {
        const std::string what = emptyOutputsPhrase({{"request", out.request.empty()},
                                                     {"certificate", out.certificate.empty()},
                                                     {"public key", out.publicKey.empty()},
                                                     {"private key", out.privateKey.empty()}});
        // Without an authority the directory is passed as an empty string; likelyCause reads it
        // only when issuer is not null.
        reportLine(kSelf, what + ": " + likelyCause(args, out, issuer ? &*issuer : nullptr, issuerDir.value_or("")) +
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
        reportLine(kSelf, "the certificate's subject lacks " + list + "; nothing written");
        return 1;
    }
    // Only an issued certificate can outlive its authority; one signed with its own key has none
    // to compare with.
    if (issuer) noteOutlivesAuthority(kSelf, out.certificate, issuer->certificate);
    if (!args.altNames.empty())
        for (const std::string& name : commonNamesOutsideAltNames(out.certificate))
            reportLine(kSelf, "note: the common name " + name +
                                  " is none of the certificate's --san names; viewers show it, but clients match "
                                  "host names against the --san names only");
    // The four texts go out in a fixed order, the private key last and in the open. This path
    // returns before the container is built.
    if (!args.outDir) {
        const std::string_view texts[] = {out.request, out.certificate, out.publicKey, out.privateKey};
        writeToStdout(self, texts);
        return 0;
    }
    std::string container;
    if (args.pkcs12) {
        const std::string name = firstCommonName(args.subject);
        container = callPemToP12(plugin, {out.certificate, out.privateKey, issuer ? std::string_view(issuer->certificate) : "",
                                          password, name});
        // The container is made before the first file is written, so a failure here leaves the
        // directory's old files as they were.
        if (container.empty()) {
            reportLine(kSelf, "the container came back empty: the library could not write it; nothing written");
            return 1;
        }
        // An empty password is accepted with a note, which waits until there is a container to
        // speak of.
        if (password.empty()) noteEmptyPassword(kSelf, args.password);
    }
    // The last field marks secrets. The container carries it as well as private-key.pem, since the
    // private key is inside both.
    const OutputFile files[] = {{"request.pem", out.request, false},
                                {"certificate.pem", out.certificate, false},
                                {"public-key.pem", out.publicKey, false},
                                {"private-key.pem", out.privateKey, true},
                                {kContainerFile, container, true}};
    // Without --pkcs12 an earlier run's container, of another key, goes.
    const std::string_view stale[] = {kContainerFile};
    // The container must stay last in the array, because it is left out by shortening the span
    // from 5 to 4. The two arguments are opposites: with --pkcs12 the name is written and nothing
    // is removed; without it, four files are written and the name is removed. Giving both would
    // make one name a removal and a new file in the same commit.
    writeOutputFiles(self, *prepared, std::span(files, args.pkcs12 ? 5 : 4),
                     args.pkcs12 ? std::span<const std::string_view>() : std::span<const std::string_view>(stale));
    // Reached only when the write did not throw, so a failed run never marks the directory as one
    // to keep.
    prepared->keep();
    return 0;
}

}  // namespace pwcli
