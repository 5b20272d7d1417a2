// Parsing of the command line into what each subcommand needs. Parsing only:
// nothing here touches files, the environment or the plug-in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "CertificateLimits.h"
#include "DigestCodes.h"
#include "UsageError.h"

namespace pwcli {

struct HelpRequest {
    Subcommand about = Subcommand::None;
};
struct VersionRequest {};

enum class PasswordSource { Default, File, Environment, Stdin };

// Where a container's password comes from (Password.h).
struct PasswordChoice {
    PasswordSource source = PasswordSource::Default;
    std::string argument;  // the file name or the variable name
};

// The key's kind as --key names it: RSA (its size --bits), or ECDSA on a
// NIST curve.
enum class KeyChoice { Rsa, P256, P384 };

struct MakeCertificateArgs {
    int32_t digest = pwfacts::kDefaultDigest;
    int32_t bits = pwfacts::kDefaultKeyBits;
    int32_t days = pwfacts::kDefaultValidityDays;
    KeyChoice key = KeyChoice::Rsa;
    std::vector<std::pair<std::string, std::string>> subject;  // in the order given
    std::vector<std::string> altNames;  // --san, in the order given; none: command 2
    bool client = false;                // --client: a TLS client's certificate
    std::optional<std::string> outDir;
    std::optional<std::string> issuerDir;  // --issuer: issued by that directory's authority
    bool fromHome = false;                 // --authority: issued by the home's authority
    std::optional<std::string> homeDir;    // --home
    std::optional<std::string> csrFile;    // --csr: for that request's key (with --authority or --issuer)
    bool pkcs12 = false;                   // --pkcs12: certificate.p12 as well
    PasswordChoice password;               // the container's
};

struct MakeAuthorityArgs {
    int32_t digest = pwfacts::kDefaultDigest;
    int32_t bits = pwfacts::kDefaultAuthorityKeyBits;
    int32_t days = pwfacts::kDefaultAuthorityValidityDays;
    KeyChoice key = KeyChoice::Rsa;
    std::vector<std::pair<std::string, std::string>> subject;  // in the order given; none: a name of the run's own
    std::optional<std::string> outDir;   // none: the home
    std::optional<std::string> homeDir;  // --home
    bool pkcs12 = false;                 // --pkcs12: authority.p12 as well
    PasswordChoice password;
};

struct AuthorityArgs {
    std::optional<std::string> homeDir;
};

enum class TrustAction { Install, Uninstall, Status };

struct TrustArgs {
    TrustAction action = TrustAction::Status;
    std::optional<std::string> issuerDir;
    std::optional<std::string> homeDir;
    bool dryRun = false;
};

struct P12ToPemArgs {
    std::string file;
    PasswordChoice password;
    std::optional<std::string> outDir;
};

struct PemToP12Args {
    std::string certificateFile;
    std::string keyFile;
    std::optional<std::string> chainFile;
    bool legacy = false;
    int32_t iterations = 0;  // 0: the plug-in's default
    std::string name;        // the friendly name; empty: none
    PasswordChoice password;
    std::string outFile;
};

// Where the http-01 challenges are answered: a listener of the run's own on
// a port (of every address, or of one), or files under a web server's root.
struct HttpListen {
    std::string address;  // empty: every address
    uint16_t port = 0;
};

// What an issuance needs; acme renew reads it back from the --out directory.
struct AcmeOrderArgs {
    std::string directory;              // the directory URL, https
    std::vector<std::string> domains;   // in the order given, at least one
    std::optional<std::string> email;
    std::optional<std::string> accountDir;  // none: the user's own (AcmeAccount.h)
    std::optional<HttpListen> httpPort;
    std::optional<std::string> webroot;
    std::optional<std::string> caBundle;
    std::string keyKind = "p256";  // the certificate's key: p256 or rsa
};

struct AcmeIssueArgs {
    AcmeOrderArgs order;
    std::string outDir;
};

struct AcmeRenewArgs {
    std::string outDir;
    int32_t days = 30;  // renew when fewer remain
};

// What one subcommand's parser gives its handler (Subcommands.h).
using CommandArgs = std::variant<MakeCertificateArgs, P12ToPemArgs, MakeAuthorityArgs, AuthorityArgs, TrustArgs,
                                 PemToP12Args, AcmeIssueArgs, AcmeRenewArgs>;

struct CommandRequest {
    Subcommand command;
    CommandArgs args;
};

using Request = std::variant<HelpRequest, VersionRequest, CommandRequest>;

// args excludes the program name. Throws UsageError on the first fault found.
Request parseArguments(std::span<const std::string_view> args);

// The subcommands' parsers, given what follows the subcommand's name; nothing
// when --help was asked for.
std::optional<CommandArgs> parseMakeCertificate(std::span<const std::string_view> args);
std::optional<CommandArgs> parseP12ToPem(std::span<const std::string_view> args);
std::optional<CommandArgs> parseMakeAuthority(std::span<const std::string_view> args);
std::optional<CommandArgs> parseAuthority(std::span<const std::string_view> args);
std::optional<CommandArgs> parseTrust(std::span<const std::string_view> args);
std::optional<CommandArgs> parsePemToP12(std::span<const std::string_view> args);
std::optional<CommandArgs> parseAcmeIssue(std::span<const std::string_view> args);
std::optional<CommandArgs> parseAcmeRenew(std::span<const std::string_view> args);

// The plug-in's text for a key of this kind and size (facts/KeyKinds.h).
std::string keyKindText(KeyChoice key, int32_t bits);

// "N" or "ADDRESS:N" ("[v6]:N"), N from 1 to 65535; nothing for anything else.
std::optional<HttpListen> parseHttpListen(std::string_view text);

// A 32-bit decimal integer, optionally signed; nothing else.
std::optional<int32_t> parseLongint(std::string_view text);

// A digest code 0 to 7, any other 32-bit integer, or a digest name.
std::optional<int32_t> parseDigest(std::string_view text);

// For a subject name that starts with a digit, what makes it no dotted number
// (1.2.840.113549.1.9.1): empty arcs, leading zeros, arcs beyond 64 bits, a
// first arc above 2. Nothing when it is well formed or not meant as one.
std::optional<std::string> dottedNameFault(std::string_view name);

}  // namespace pwcli
