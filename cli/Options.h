// The options of each subcommand: the one table that parsing (Arguments.cpp)
// and help (Help.cpp) both read. A new option is one row here, and its case
// in its subcommand's parser.
#pragma once

#include <span>
#include <string_view>

#include "UsageError.h"

namespace pwcli {

// An id names the option, not its meaning: Days is a validity in the certificate tables but a
// remaining time in the renewal table. Each subcommand's parser therefore gives it its own sense.
// Help stands here although no table has a row for it.
enum class OptionId {
    Help, Digest, Bits, Days, Subject, San, Out, PasswordFile, PasswordEnv, PasswordStdin, Issuer,
    Authority, Home, DryRun,
    Directory, Domain, Email, Account, HttpPort, Webroot, CaBundle, Key
};

// Rows are filled by position, so the order of the fields is part of every table below, and
// swapping two of them would change or break all rows. The required field comes last with a
// default so that most rows can leave it out. The views point at string literals, which outlive
// any use, so a row owns nothing and can be copied freely.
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
// Being inline, this is one object however many sources include the header. Tables take a copy of
// the row, so a change here reaches each table that lists it.
inline constexpr OptionInfo kBitsOption = {
    OptionId::Bits, "--bits", "N", 0, false,
    "RSA key size in bits (default {default bits}; the library takes {min bits} to {max bits})"};

// Where the authority lives when no folder is named; in group with the
// options that name another folder.
constexpr OptionInfo homeOption(int group) {
    // The table decides what --home conflicts with, hence the parameter: 3 puts it against --out
    // in make-authority, 1 against --issuer in the trust table, and 0 leaves it free. Being
    // constexpr, the call can stand as a row in a constant table.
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

// Digest is the shared row, but --bits is written out because an authority has its own default
// size. Both --out and --home are in group 3, as each names the place to write to: giving the two
// together is a usage error, giving neither means the default home.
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

// An array even for a single row, so that it turns into the same span as the longer tables.
inline constexpr OptionInfo kAuthorityOptions[] = {
    homeOption(0),
};

// The authority comes either from --issuer or from --home, never both, through group 1. The dry
// run takes no value and is in group 0, so it combines with either. Group numbers count within one
// table only: 1 here has nothing to do with 1 in the password options.
inline constexpr OptionInfo kTrustOptions[] = {
    {OptionId::Issuer, "--issuer", "DIR", 1, false,
     "the authority of DIR (its authority.pem, as make-authority --out writes it) instead of the home's"},
    homeOption(1),
    {OptionId::DryRun, "--dry-run", "", 0, false,
     "with install or uninstall: say what would be changed in each store, and change nothing"},
};

// At most one password source can be given, since the three share group 1. Two of them take a
// value, a file or a variable name; the third has an empty value field and is a bare switch.
inline constexpr OptionInfo kP12ToPemOptions[] = {
    {OptionId::PasswordFile, "--password-file", "F", 1, false, "the first line of file F, without its line end"},
    {OptionId::PasswordEnv, "--password-env", "VAR", 1, false, "the value of environment variable VAR"},
    {OptionId::PasswordStdin, "--password-stdin", "", 1, false,
     "the first line of standard input, without its line end"},
    {OptionId::Out, "--out", "DIR", 0, false,
     "write certificate.pem and private-key.pem (mode 0600) into DIR, created when missing; files already there "
     "are replaced"},
};

// The two ways to answer a challenge, --http-port and --webroot, exclude each other through group
// 2. Both --directory and --out end with true, the required field, so a run without either is
// refused and the main usage line names them. Only --domain repeats, and its order counts, because
// the first name becomes the common name.
inline constexpr OptionInfo kAcmeIssueOptions[] = {
    {OptionId::Directory, "--directory", "URL", 0, false,
     "the ACME server's directory (https only), such as https://acme-v02.api.letsencrypt.org/directory. Required",
     true},
    {OptionId::Domain, "--domain", "NAME", 0, true,
     "a name the certificate is for; repeat for more (the first is its common name). At least one"},
    {OptionId::Email, "--email", "ADDR", 0, false, "the account's contact, for the server's notices (mailto:ADDR)"},
    {OptionId::Account, "--account", "DIR", 0, false,
     "keep the account key in DIR (created 0700, the key 0600) instead of the user's own folder "
     "($XDG_DATA_HOME/pellwick/acme, else ~/.local/share/pellwick/acme); the same DIR, the same account"},
    {OptionId::HttpPort, "--http-port", "N", 2, false,
     "answer the http-01 challenges with a listener of this run's own on port N of every address (or ADDRESS:N "
     "of one); the server connects to port 80 of each name"},
    {OptionId::Webroot, "--webroot", "DIR", 2, false,
     "answer them with files under DIR/.well-known/acme-challenge/, served by the web server whose root DIR is; "
     "removed again afterwards"},
    {OptionId::CaBundle, "--ca-bundle", "FILE", 0, false,
     "trust only the authorities of FILE (PEM) for the server's TLS, instead of the system's store; TLS is always "
     "checked"},
    {OptionId::Key, "--key", "rsa|p256", 0, false,
     "the certificate's new key: ECDSA P-256 (default) or RSA of 2048 bits"},
    {OptionId::Out, "--out", "DIR", 0, false,
     "write certificate.pem, chain.pem, fullchain.pem, private-key.pem (mode 0600) and renewal.json (what acme "
     "renew repeats) into DIR, created when missing; files already there are replaced. Required",
     true},
};

// There is no option for names, server or key, because the renewal.json in the --out directory
// says what to order. That directory is thus both input and target, which is why it is required.
// With the default of 30, a certificate with 29 days left is renewed and one with 30 is not.
inline constexpr OptionInfo kAcmeRenewOptions[] = {
    {OptionId::Days, "--days", "N", 0, false,
     "renew when fewer than N days remain (default 30); otherwise say so and change nothing"},
    {OptionId::Out, "--out", "DIR", 0, false,
     "the directory acme issue wrote: its renewal.json says what to order again, and the new set replaces the "
     "old one as acme issue writes it. Required",
     true},
};

// The table of a subcommand, from its row in Subcommands.cpp.
std::span<const OptionInfo> optionsOf(Subcommand about);

}  // namespace pwcli
