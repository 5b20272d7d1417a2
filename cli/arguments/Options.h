// The options of each subcommand: the one table that parsing (Arguments.cpp)
// and help (Help.cpp) both read. A new option is one row here, and its case
// in its subcommand's parser.
#pragma once

#include <span>
#include <string_view>

#include "UsageError.h"

namespace pwcli {

// An id names the switch, not its meaning, which depends on the table the row stands in. Out takes
// a directory for make-certificate but a file for pem-to-p12, and Key accepts p384 in kKeyOption
// but not in kAcmeIssueOptions. Each subcommand's parser must therefore handle the id in its own
// way. Help has an id but no row in these tables.
enum class OptionId {
    Help, Digest, Bits, Days, Subject, San, Out, PasswordFile, PasswordEnv, PasswordStdin, Issuer,
    Authority, Home, DryRun, Key, Client, Csr, Pkcs12, Chain, Legacy, Iter, Name,
    Directory, Domain, Email, Account, HttpPort, Webroot, CaBundle
};

// Rows are filled by position, so a field added or moved before the last one shifts the values of
// every row below. The text views point at string literals, which is what lets the tables be
// constexpr and live as long as the program.
struct OptionInfo {
    OptionId id;
    std::string_view name;   // "--digest"
    std::string_view value;  // what the value is called in help ("CODE"); empty: the option takes none
    // Numbers are compared within one table only: 1 joins the password options in
    // make-certificate's table, but --issuer and --home in trust's. A group forbids two of its
    // options together; it does not demand that one of them is given.
    int group;               // options of one nonzero group exclude each other
    // True for --subject, --san and --domain, where order counts too: the first --domain becomes
    // the certificate's common name.
    bool repeatable;         // otherwise given twice is a usage error
    // Limits and defaults go in as marks rather than digits, so that the text follows the shared
    // value when it changes.
    std::string_view help;   // one paragraph; marks such as "{digests}" stand for shared facts (Help.cpp)
    // Last and defaulted, so that rows for optional switches can leave it out. The help text does
    // not follow from it: the rows that set it also end their help with the word "Required", and
    // the two have to be changed together.
    bool required = false;   // a run without it is a usage error; the main usage line names it
};

// The key and its signature, as both certificate-making subcommands take them.
inline constexpr OptionInfo kDigestOption = {
    OptionId::Digest, "--digest", "CODE", 0, false,
    "signing digest: {digests}, or their codes 0 to {last digest code}; any other whole number means "
    "{default digest} (default {default digest})"};
// In make-certificate's table only. make-authority has its own row under the same id and name,
// because its default size is a different one; a change to the wording or the limits here has to
// be repeated there.
inline constexpr OptionInfo kBitsOption = {
    OptionId::Bits, "--bits", "N", 0, false,
    "RSA key size in bits (default {default bits}; the library takes {min bits} to {max bits})"};
// Shared by make-certificate and make-authority. acme issue has its own --key row, with fewer
// kinds and p256 as the default, so a kind added here does not reach it.
inline constexpr OptionInfo kKeyOption = {
    OptionId::Key, "--key", "KIND", 0, false,
    "the key's kind: rsa (default; its size is --bits), p256 (also ec) or p384, ECDSA on NIST P-256 or P-384. "
    "An ECDSA key's files are PKCS#8 PRIVATE KEY and PUBLIC KEY"};

// Where a container's password comes from, for the subcommands that open or
// write one: at most one of them. Without any, a terminal on standard input
// is asked; otherwise the password is empty.
inline constexpr OptionInfo kPasswordFileOption = {OptionId::PasswordFile, "--password-file", "F", 1, false,
                                                   "the first line of file F, without its line end"};
// Group 1 is what makes --password-env together with --password-file a usage error. A table that
// lists these rows must not use 1 for an unrelated choice, which is why make-authority puts --out
// and --home in group 3.
inline constexpr OptionInfo kPasswordEnvOption = {OptionId::PasswordEnv, "--password-env", "VAR", 1, false,
                                                  "the value of environment variable VAR"};
// The empty value name marks it as a plain switch: the word after it on the command line is not
// taken as its argument.
inline constexpr OptionInfo kPasswordStdinOption = {OptionId::PasswordStdin, "--password-stdin", "", 1, false,
                                                    "the first line of standard input, without its line end"};

// Where the authority lives when no folder is named; in group with the
// options that name another folder.
constexpr OptionInfo homeOption(int group) {
    // The group is a parameter because the rival options differ by table: 3 beside
    // make-authority's --out, 1 beside trust's --issuer. make-certificate passes 0, since
    // --authority and --home are meant to be used together there; with 2, the group of
    // --authority, that pair would be refused.
    return {OptionId::Home, "--home", "DIR", group, false, "the authority's home: DIR instead of {home}"};
}

// Every subcommand also takes --help (and -h), which is not listed here.
inline constexpr OptionInfo kMakeCertificateOptions[] = {
    kDigestOption,
    kBitsOption,
    {OptionId::Days, "--days", "N", 0, false,
     "certificate validity in days, -{max days} to {max days} (default {default days}); with --san the certificate "
     "starts {early start} before it is made, for clients whose clocks are behind"},
    {OptionId::Subject, "--subject", "NAME=VALUE", 0, true,
     "one subject entry, such as CN=example.org or O=Example; repeat for more, in order. The value is everything "
     "after the first \"=\", UTF-8. Default: with --san, CN= the first DNS name (else the first IP address; with "
     "neither, no CN); without, CN=localhost. An entry the library refuses ends the run with nothing written."},
    {OptionId::San, "--san", "NAME", 0, true,
     "an alternative name of the subject, as typed: a host name (localhost, *.example.com), an IPv4 or IPv6 "
     "address (127.0.0.1, ::1), an email address (user@example.com) or a URI (https://example.com/); or prefixed: "
     "DNS:host, IP:address, email:address, URI:uri. Repeat for more. A host name outside ASCII becomes its "
     "A-label (xn--...); the Windows build refuses it: give the A-label there"},
    kKeyOption,
    {OptionId::Client, "--client", "", 0, false,
     "a TLS client's certificate: extendedKeyUsage clientAuth alone (by default serverAuth and clientAuth), "
     "keyUsage digitalSignature; needs --san (with --csr, the request's names)"},
    {OptionId::Authority, "--authority", "", 2, false,
     "issue the certificate from the authority in its home ({home}), as make-authority makes it; needs --san "
     "or --csr"},
    {OptionId::Issuer, "--issuer", "DIR", 2, false,
     "issue the certificate from the authority in DIR (authority.pem and authority-key.pem, as make-authority "
     "--out writes them) instead of signing it with its own key; needs --san or --csr"},
    homeOption(0),
    {OptionId::Csr, "--csr", "FILE", 0, false,
     "issue the certificate for the PKCS#10 request in FILE (PEM) from the authority of --authority or --issuer, "
     "for the request's own key, subject and names (held to --san's rules); only certificate.pem is written"},
    {OptionId::Pkcs12, "--pkcs12", "", 0, false,
     "also write certificate.p12 (mode 0600): the certificate, its key and, with an issuing authority, the "
     "authority's certificate, in a PKCS#12 container as current OpenSSL writes one (AES-256-CBC, "
     "PBKDF2-HMAC-SHA-256, a SHA-256 MAC, 2048 iterations), under the password of the options below; needs --out"},
    kPasswordFileOption,
    kPasswordEnvOption,
    kPasswordStdinOption,
    {OptionId::Out, "--out", "DIR", 0, false,
     "write request.pem, certificate.pem, public-key.pem and private-key.pem (mode 0600) into DIR, created when "
     "missing; files already there are replaced"},
};

// --bits and --days are written out here because an authority has defaults of its own. --out is
// not required: without it the authority goes into its home, and group 3 keeps a run from naming
// both a folder and another home.
inline constexpr OptionInfo kMakeAuthorityOptions[] = {
    kDigestOption,
    {OptionId::Bits, "--bits", "N", 0, false,
     "RSA key size in bits (default {default authority bits}; the library takes {min bits} to {max bits})"},
    kKeyOption,
    {OptionId::Days, "--days", "N", 0, false,
     "validity in days, -{max days} to {max days} (default {default authority days}); it starts {early start} before "
     "it is made"},
    {OptionId::Subject, "--subject", "NAME=VALUE", 0, true,
     "one subject entry, as for make-certificate; repeat for more, in order. Default CN=pellwick local "
     "authority and the time it is made, so that authorities made apart have names apart"},
    {OptionId::Pkcs12, "--pkcs12", "", 0, false,
     "also write authority.p12 (mode 0600): the authority's certificate and key in a PKCS#12 container, as "
     "make-certificate --pkcs12 writes one, under the password of the options below"},
    kPasswordFileOption,
    kPasswordEnvOption,
    kPasswordStdinOption,
    {OptionId::Out, "--out", "DIR", 3, false,
     "write authority.pem and authority-key.pem (mode 0600) into DIR, created when missing; files already there "
     "are replaced. Without it the authority goes into its home ({home}), created private to you, and only when "
     "the home holds none"},
    homeOption(3),
};

// The home is the only folder this subcommand can be pointed at, so there is nothing to exclude
// and the group is 0.
inline constexpr OptionInfo kAuthorityOptions[] = {
    homeOption(0),
};

// Group 1 is free for the choice of authority here, as no password option is listed. --dry-run
// stays in group 0 so that it combines with either choice. --issuer needs only authority.pem from
// its folder, while make-certificate's --issuer also needs the key, to sign with.
inline constexpr OptionInfo kTrustOptions[] = {
    {OptionId::Issuer, "--issuer", "DIR", 1, false,
     "the authority of DIR (its authority.pem, as make-authority --out writes it) instead of the home's"},
    homeOption(1),
    {OptionId::DryRun, "--dry-run", "", 0, false,
     "with install or uninstall: say what would be changed in each store, and change nothing"},
};

// The chain files depend on the container, so a second run into the same directory may have none
// to write. writeOutputFiles refuses a directory holding a kOutputNames file that is neither
// written nor listed as removed, so an old chain.pem has to be passed in its removed list for the
// run to succeed.
inline constexpr OptionInfo kP12ToPemOptions[] = {
    kPasswordFileOption,
    kPasswordEnvOption,
    kPasswordStdinOption,
    {OptionId::Out, "--out", "DIR", 0, false,
     "write certificate.pem and private-key.pem (mode 0600) into DIR, and, when the container holds other "
     "certificates, chain.pem and fullchain.pem (the certificate, then the chain); created when missing; files "
     "already there are replaced, and a chain.pem and fullchain.pem of an earlier container removed"},
};

// --out names a file here, not a directory, and the name is the caller's own choice.
// isContainerName compares its last four characters without regard to case: store.PFX passes,
// store.pem does not. --legacy and --iter are in group 0 and can be combined, the count then
// applying to the older form.
inline constexpr OptionInfo kPemToP12Options[] = {
    {OptionId::Chain, "--chain", "FILE", 0, false,
     "the certificates of the chain, PEM, from the certificate's issuer upwards, as a server sends them"},
    {OptionId::Legacy, "--legacy", "", 0, false,
     "the form older importers read (Windows Server 2016 and older Windows, older Java and macOS "
     "keychains): 3DES under the PKCS#12 KDF and a SHA-1 MAC, instead of AES-256-CBC under PBKDF2-HMAC-SHA-256 and "
     "a SHA-256 MAC"},
    {OptionId::Iter, "--iter", "N", 0, false,
     "the iteration count of the MAC and of both encryptions, {min container iterations} to "
     "{max container iterations} (default {default container iterations})"},
    {OptionId::Name, "--name", "TEXT", 0, false,
     "the friendly name of the certificate and the key (keystores show it as the alias), UTF-8 in the Basic "
     "Multilingual Plane; default none"},
    kPasswordFileOption,
    kPasswordEnvOption,
    kPasswordStdinOption,
    {OptionId::Out, "--out", "FILE", 0, false,
     "write the container into FILE (mode 0600), a name ending in .p12 or .pfx; its directory is created when "
     "missing; a file already there is replaced. Required",
     true},
};

// --http-port and --webroot are two ways to answer the same challenge, so group 2 allows one of
// them at most. The account key is committed before the order with AfterCommit::RunGoesOn, and the
// certificate's set comes later, so a failed order can leave a new account key behind with no
// certificate written.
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

// The table is short because renewal.json, written by acme issue, holds what to order again.
// --days is a threshold here, not a validity period as in the other tables: with the default of
// 30, a certificate with 29 days left is renewed and one with 30 left is not.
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
