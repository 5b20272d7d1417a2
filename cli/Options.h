// The options of each subcommand: the one table that parsing (Arguments.cpp)
// and help (Help.cpp) both read. A new option is one row here, and its case
// in its subcommand's parser.
#pragma once

#include <span>
#include <string_view>

#include "UsageError.h"

namespace pwcli {

enum class OptionId { Help, Digest, Bits, Days, Subject, San, Out, PasswordFile, PasswordEnv, PasswordStdin, Issuer };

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
     "an alternative name of the subject: DNS:host, IP:address (IPv4 or IPv6), email:address or URI:uri; repeat "
     "for more. A host name outside ASCII becomes its A-label (xn--...); the Windows build refuses it: give the "
     "A-label there"},
    {OptionId::Issuer, "--issuer", "DIR", 0, false,
     "issue the certificate from the authority in DIR (authority.pem and authority-key.pem, as make-authority "
     "writes them) instead of signing it with its own key; needs --san"},
    {OptionId::Out, "--out", "DIR", 0, false,
     "write request.pem, certificate.pem, public-key.pem and private-key.pem (mode 0600) into DIR, created when "
     "missing; files already there are replaced"},
};

inline constexpr OptionInfo kMakeAuthorityOptions[] = {
    kDigestOption,
    kBitsOption,
    {OptionId::Days, "--days", "N", 0, false,
     "validity in days, -{max days} to {max days} (default {default authority days}); it starts an hour before it "
     "is made"},
    {OptionId::Subject, "--subject", "NAME=VALUE", 0, true,
     "one subject entry, as for make-certificate; repeat for more, in order. Default CN=pellwick local "
     "authority and the time it is made, so that authorities made apart have names apart"},
    {OptionId::Out, "--out", "DIR", 0, false,
     "write authority.pem and authority-key.pem (mode 0600) into DIR, created when missing; files already there "
     "are replaced. Required",
     true},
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
