// authority: where the authority's home is and what it holds.
#include <iostream>

#include "AuthorityFiles.h"
#include "AuthorityHome.h"
#include "CertificateFacts.h"
#include "Subcommands.h"

namespace pwcli {

int runAuthority(const AuthorityArgs& args) {
    const Subcommand self = Subcommand::Authority;
    const AuthorityHome home = findHome(self, args.homeDir);
    std::cout << "home         " << home.path << " (" << home.from << ")\n";
    if (!home.exists || !authorityFileIn(home.path)) {
        std::cout << "authority    none yet: pellwick make-authority makes one here\n";
        return 1;
    }
    AuthorityTexts texts;
    try {
        texts = readAuthorityFiles(self, home.path);
    } catch (const UsageError& e) {
        std::cout << "authority    unusable: " << e.what() << '\n';
        return 1;
    }
    const CertificateOwner certificate = readPemCertificate(texts.certificate);
    if (certificate) {
        const CertificateFacts facts = certificateFacts(certificate.get());
        static const char* const kPeriods[] = {" (not yet valid)", "", " (expired)"};
        std::cout << "authority    " << facts.subject << '\n'
                  << "valid        " << facts.notBefore << " to " << facts.notAfter << kPeriods[facts.period + 1] << '\n'
                  << "key          " << facts.key << '\n'
                  << "fingerprint  SHA-256 " << facts.fingerprint << '\n';
    }
    if (const std::string fault = authorityFault(home.path, texts); !fault.empty()) {
        std::cout << "unusable     " << fault << '\n';
        return 1;
    }
    return 0;
}

}  // namespace pwcli
