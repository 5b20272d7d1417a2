// authority: where the authority's home is and what it holds.
#include <cstdio>
#include <string>

#include "AuthorityFiles.h"
#include "AuthorityHome.h"
#include "CertificateFacts.h"
#include "Subcommands.h"

namespace pwcli {

namespace {

// What the home holds, as lines; false when no usable authority.
bool describe(const std::string& home, std::string& lines) {
    // A home without an authority file is an ordinary state, so the line says how to make one, yet
    // the result is still false.
    if (!authorityFileIn(home)) {
        lines += "authority    none yet: pellwick make-authority makes one here\n";
        return false;
    }
    AuthorityTexts texts;
    // The error is caught here so that an unreadable authority becomes a line of the report and
    // status 1, and does not end the run as a usage error.
    try {
        texts = readAuthorityFiles(Subcommand::Authority, home);
    } catch (const UsageError& e) {
        lines += std::string("authority    unusable: ") + e.what() + "\n";
        return false;
    }
    // When the certificate does not parse, its facts are left out and the fault check below still
    // runs.
    if (const CertificateOwner certificate = readCertificatePem(texts.certificate)) {
        const CertificateFacts facts = certificateFacts(certificate.get());
        // Indexed by period + 1: -1 picks "not yet valid", 0 the empty text, 1 "expired". Another
        // value of period would read outside the array.
        static const char* const kPeriods[] = {" (not yet valid)", "", " (expired)"};
        lines += "authority    " + facts.subject + "\n" + "valid        " + facts.notBefore + " to " + facts.notAfter +
                 kPeriods[facts.period + 1] + "\n" + "key          " + facts.key + "\n" +
                 "fingerprint  SHA-256 " + facts.fingerprint + "\n";
    }
    if (const std::string fault = authorityFault(home, texts); !fault.empty()) {
        lines += "unusable     " + fault + "\n";
        return false;
    }
    return true;
}

}  // namespace

// The report goes to stdout whether or not the authority is usable; only the status differs.
int runAuthority(const AuthorityArgs& args) {
    const AuthorityHome home = findHome(Subcommand::Authority, args.homeDir);
    std::string lines = "home         " + home.path + " (" + home.from + ")\n";
    const bool usable = describe(home.path, lines);
    // Through C's streams, as all the command line writes.
    std::fputs(lines.c_str(), stdout);
    return usable ? 0 : 1;
}

}  // namespace pwcli
