// The command calls, made through the stand-in host exactly as the 4D
// host makes them: parameters in host storage, the command run by the name
// the bundle's manifest declares, the outputs read back as UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pwhost {
class Plugin;
}

namespace pwcli {

struct CertificateOutputs {
    std::string request;
    std::string certificate;
    std::string publicKey;
    std::string privateKey;
};

struct ContainerOutputs {
    std::string certificate;
    std::string privateKey;
    std::string chain;  // the container's other certificates, from the certificate's issuer upwards
};

// PELLWICK_BUNDLE from the environment, else the bundle of this build.
std::filesystem::path bundlePath();

CertificateOutputs callMakeCertificate(pwhost::Plugin& plugin, int32_t digest, int32_t bits, int32_t days,
                                       const std::vector<std::pair<std::string, std::string>>& subject);

// MAKE_SERVER_CERTIFICATE: the same, with the subject's alternative names.
CertificateOutputs callMakeServerCertificate(pwhost::Plugin& plugin, int32_t digest, int32_t bits, int32_t days,
                                             const std::vector<std::pair<std::string, std::string>>& subject,
                                             const std::vector<std::string>& altNames);

struct AuthorityOutputs {
    std::string certificate;
    std::string privateKey;
};

// MAKE_AUTHORITY: a self-signed authority's certificate and key.
AuthorityOutputs callMakeAuthority(pwhost::Plugin& plugin, int32_t digest, int32_t bits, int32_t days,
                                   const std::vector<std::pair<std::string, std::string>>& subject);

// ISSUE_SERVER_CERTIFICATE: MAKE_SERVER_CERTIFICATE's outputs, the
// certificate issued by the authority of the two PEM texts.
CertificateOutputs callIssueServerCertificate(pwhost::Plugin& plugin, std::string_view issuerCertificate,
                                              std::string_view issuerPrivateKey, int32_t digest, int32_t bits,
                                              int32_t days,
                                              const std::vector<std::pair<std::string, std::string>>& subject,
                                              const std::vector<std::string>& altNames);

// P12_TO_PEM_CHAIN. The container is handed to the host's BLOB and released
// before the call, so that its bytes are held once less while the command
// runs.
ContainerOutputs callP12ToPemChain(pwhost::Plugin& plugin, std::string container, std::string_view password);

// PEM_TO_P12: the container's bytes, empty when none came back.
struct ContainerInputs {
    std::string_view certificate;
    std::string_view privateKey;
    std::string_view chain;
    std::string_view password;
    std::string_view friendlyName;
    int32_t iterations = 0;  // 0: the plug-in's default
    bool legacy = false;
};
std::string callPemToP12(pwhost::Plugin& plugin, const ContainerInputs& in);

// The keyed commands: MAKE_TLS_CERTIFICATE, or ISSUE_TLS_CERTIFICATE with an
// authority's two texts; a key of the kind's text (facts/KeyKinds.h) and the
// certificate's use ("server" or "client").
CertificateOutputs callTlsCertificate(pwhost::Plugin& plugin, const std::string* issuerCertificate,
                                      const std::string* issuerPrivateKey, int32_t digest, std::string_view keyKind,
                                      int32_t days, const std::vector<std::pair<std::string, std::string>>& subject,
                                      const std::vector<std::string>& altNames, std::string_view use);

// MAKE_TLS_AUTHORITY.
AuthorityOutputs callMakeTlsAuthority(pwhost::Plugin& plugin, int32_t digest, std::string_view keyKind, int32_t days,
                                      const std::vector<std::pair<std::string, std::string>>& subject);

// ISSUE_REQUESTED_CERTIFICATE: the certificate, empty when none came back.
std::string callIssueRequestedCertificate(pwhost::Plugin& plugin, std::string_view issuerCertificate,
                                          std::string_view issuerPrivateKey, std::string_view request, int32_t digest,
                                          int32_t days, std::string_view use);

// The ACME commands: a key of the kind ("p256", "rsa"), a request body
// signed with the account key, a challenge's key authorization and its
// dns-01 digest, the order's request (base64url DER) and its key.
std::string callAcmeKey(pwhost::Plugin& plugin, std::string_view kind);
std::string callAcmeJws(pwhost::Plugin& plugin, std::string_view accountKey, std::string_view kid, std::string_view url,
                        std::string_view nonce, std::string_view payload);
std::pair<std::string, std::string> callAcmeKeyAuthorization(pwhost::Plugin& plugin, std::string_view accountKey,
                                                             std::string_view token);
std::pair<std::string, std::string> callAcmeCsr(pwhost::Plugin& plugin, const std::vector<std::string>& names,
                                                std::string_view kind, std::string_view givenKey);

}  // namespace pwcli
