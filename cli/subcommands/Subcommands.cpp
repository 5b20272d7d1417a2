/*
 * Keeps one row for each subcommand and looks rows up by id or by name. A row ties a parser, which
 * fills the CommandArgs, to a handler that takes one argument type; runWith adapts each handler to
 * the common signature, so a caller can parse and run without knowing the type. The rows are
 * constants, and callers get views and pointers into them.
 */
#include "Subcommands.h"

#include <algorithm>

#include "CommandTexts.h"

namespace pwcli {
namespace {

// A handler of one argument type, as the table calls it.
template <class Args, int (*Run)(const Args&)>
int runWith(const CommandArgs& args) {
    // Args has to be the type that the parser of the same row puts into CommandArgs; a row that
    // pairs two different commands still compiles and fails only here, with an exception from
    // std::get.
    return Run(std::get<Args>(args));
}

// The order of fields is that of SubcommandInfo, and the order of rows is what subcommands() hands
// out.
constexpr SubcommandInfo kSubcommands[] = {
    {Subcommand::MakeCertificate, "make-certificate", "",
     "a new key pair (RSA or ECDSA), a signing request and a\n"
     "self-signed certificate (with --authority or --issuer, issued\n"
     "by a local authority; with --csr, for a request of your own)",
     kMakeCertificateIntro, kMakeCertificateEnd, kMakeCertificateOptions, parseMakeCertificate,
     runWith<MakeCertificateArgs, runMakeCertificate>},
    {Subcommand::MakeAuthority, "make-authority", "", "a local certificate authority that issues server certificates",
     kMakeAuthorityIntro, kMakeAuthorityEnd, kMakeAuthorityOptions, parseMakeAuthority,
     runWith<MakeAuthorityArgs, runMakeAuthority>},
    {Subcommand::Authority, "authority", "", "where the authority's home is and what it holds", kAuthorityIntro,
     kAuthorityEnd, kAuthorityOptions, parseAuthority, runWith<AuthorityArgs, runAuthority>},
    {Subcommand::Trust, "trust", "ACTION",
     "install, uninstall or status: the authority in the trust stores\nof the system, the browsers and Java",
     kTrustIntro, kTrustEnd, kTrustOptions, parseTrust, runWith<TrustArgs, runTrust>},
    {Subcommand::P12ToPem, "p12-to-pem", "FILE", "the certificate, the private key and the chain of a PKCS#12 file",
     kP12ToPemIntro, kP12ToPemEnd, kP12ToPemOptions, parseP12ToPem, runWith<P12ToPemArgs, runP12ToPem>},
    {Subcommand::PemToP12, "pem-to-p12", "CERTIFICATE KEY", "a PKCS#12 file of a certificate, its key, a chain",
     kPemToP12Intro, kPemToP12End, kPemToP12Options, parsePemToP12, runWith<PemToP12Args, runPemToP12>},
    {Subcommand::AcmeIssue, "acme issue", "", "a certificate from an ACME authority (Let's Encrypt and others), http-01",
     kAcmeIssueIntro, kAcmeIssueEnd, kAcmeIssueOptions, parseAcmeIssue, runWith<AcmeIssueArgs, runAcmeIssue>},
    {Subcommand::AcmeRenew, "acme renew", "", "acme issue again, for the same names, when the certificate ends soon",
     kAcmeRenewIntro, kAcmeRenewEnd, kAcmeRenewOptions, parseAcmeRenew, runWith<AcmeRenewArgs, runAcmeRenew>},
};

}  // namespace

std::span<const SubcommandInfo> subcommands() { return kSubcommands; }

const SubcommandInfo& subcommand(Subcommand id) {
    // The result is dereferenced without a check against the end, so each id passed in needs a
    // row.
    return *std::find_if(std::begin(kSubcommands), std::end(kSubcommands),
                         [&](const SubcommandInfo& s) { return s.id == id; });
}

// Compares the whole name, so "acme issue" has to come as one string with its single space; "acme"
// alone gives nullptr.
const SubcommandInfo* findSubcommand(std::string_view name) {
    for (const SubcommandInfo& s : kSubcommands)
        if (s.name == name) return &s;
    return nullptr;
}

}  // namespace pwcli
