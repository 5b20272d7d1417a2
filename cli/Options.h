// The options of each subcommand: the one table that parsing (Arguments.cpp)
// and help (Help.cpp) both read. A new option is one row here, and its case
// in its subcommand's parser.
#pragma once

#include <span>
#include <string_view>

#include "UsageError.h"

namespace pwcli {

enum class OptionId {
    Help, Digest, Bits, Days, Subject, San, Out, PasswordFile, PasswordEnv, PasswordStdin, Issuer,
    Authority, Home, DryRun
};

struct OptionInfo {
    OptionId id;
    std::string_view name;   // "--digest"
    std::string_view value;  // what the value is called in help ("CODE"); empty: the option takes none
    int group;               // options of one nonzero group exclude each other
    bool repeatable;         // otherwise given twice is a usage error
    std::string_view help;   // one paragraph; marks such as "{digests}" stand for shared facts (Help.cpp)
    bool required = false;   // a run without it is a usage error; the main usage line names it
};

// The key and its signature, as both certificate-making subcommands take them.
inline constexpr OptionInfo kDigestOption = {
    OptionId::Digest, "--digest", "CODE", 0, false,
    "signing digest: {digests}, or their codes 0 to {last digest code}; any other whole number means "
    "{default digest} (default {default digest})"};
inline constexpr OptionInfo kBitsOption = {
    OptionId::Bits, "--bits", "N", 0, false,
    "RSA key size in bits (default {default bits}; the library takes {min bits} to {max bits})"};

// Where the authority lives when no folder is named; in group with the
// options that name another folder.
constexpr OptionInfo homeOption(int group) {
    return {OptionId::Home, "--home", "DIR", group, false, "the authority's home: DIR instead of {home}"};
}

// Every subcommand also takes --help (and -h), which is not listed here.
inline constexpr OptionInfo kMakeCertificateOptions[] = {
    kDigestOption,
    kBitsOption,
    {OptionId::Days, "--days", "N", 0, false,
     "certificate validity in days, -{max days} to {max days} (default {default days}); with --san the certificate "
     "starts an hour before it is made, for clients whose clocks are behind"},
    {OptionId::Subject, "--subject", "NAME=VALUE", 0, true,
     "one subject entry, such as CN=example.org or O=Example; repeat for more, in order. The value is everything "
     "after the first \"=\", UTF-8. Default: with --san, CN= the first DNS name (else the first IP address); "
     "without, CN=localhost. An entry the library refuses ends the run with nothing written."},
    {OptionId::San, "--san", "NAME", 0, true,
     "an alternative name of the subject, as typed: a host name (localhost, *.example.com), an IPv4 or IPv6 "
     "address (127.0.0.1, ::1), an email address (user@example.com) or a URI (https://example.com/); or prefixed: "
     "DNS:host, IP:address, email:address, URI:uri. Repeat for more. A host name outside ASCII becomes its "
     "A-label (xn--...); the Windows build refuses it: give the A-label there"},
    {OptionId::Authority, "--authority", "", 2, false,
     "issue the certificate from the authority in its home ({home}), as make-authority makes it; needs --san"},
    {OptionId::Issuer, "--issuer", "DIR", 2, false,
     "issue the certificate from the authority in DIR (authority.pem and authority-key.pem, as make-authority "
     "--out writes them) instead of signing it with its own key; needs --san"},
    homeOption(0),
    {OptionId::Out, "--out", "DIR", 0, false,
     "write request.pem, certificate.pem, public-key.pem and private-key.pem (mode 0600) into DIR, created when "
     "missing; files already there are replaced"},
};

inline constexpr OptionInfo kMakeAuthorityOptions[] = {
    kDigestOption,
    {OptionId::Bits, "--bits", "N", 0, false,
     "RSA key size in bits (default {default authority bits}; the library takes {min bits} to {max bits})"},
    {OptionId::Days, "--days", "N", 0, false,
     "validity in days, -{max days} to {max days} (default {default authority days}); it starts an hour before it "
     "is made"},
    {OptionId::Subject, "--subject", "NAME=VALUE", 0, true,
     "one subject entry, as for make-certificate; repeat for more, in order. Default CN=pellwick local "
     "authority and the time it is made, so that authorities made apart have names apart"},
    {OptionId::Out, "--out", "DIR", 3, false,
     "write authority.pem and authority-key.pem (mode 0600) into DIR, created when missing; files already there "
     "are replaced. Without it the authority goes into its home ({home}), created private to you, and only when "
     "the home holds none"},
    homeOption(3),
};

inline constexpr OptionInfo kAuthorityOptions[] = {
    homeOption(0),
};

inline constexpr OptionInfo kTrustOptions[] = {
    {OptionId::Issuer, "--issuer", "DIR", 1, false,
     "the authority of DIR (its authority.pem, as make-authority --out writes it) instead of the home's"},
    homeOption(1),
    {OptionId::DryRun, "--dry-run", "", 0, false,
     "with install or uninstall: say what would be changed in each store, and change nothing"},
};

inline constexpr OptionInfo kP12ToPemOptions[] = {
    {OptionId::PasswordFile, "--password-file", "F", 1, false, "the first line of file F, without its line end"},
    {OptionId::PasswordEnv, "--password-env", "VAR", 1, false, "the value of environment variable VAR"},
    {OptionId::PasswordStdin, "--password-stdin", "", 1, false,
     "the first line of standard input, without its line end"},
    {OptionId::Out, "--out", "DIR", 0, false,
     "write certificate.pem and private-key.pem (mode 0600) into DIR, created when missing; files already there "
     "are replaced"},
};

// The table of a subcommand, from its row in Subcommands.cpp.
std::span<const OptionInfo> optionsOf(Subcommand about);

}  // namespace pwcli
