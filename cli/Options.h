// The options of each subcommand: the one table that parsing (Arguments.cpp)
// and help (Help.cpp) both read. A new option is one row here, and its case
// in its subcommand's parser.
#pragma once

#include <span>
#include <string_view>

#include "UsageError.h"

namespace pwcli {

enum class OptionId { Help, Digest, Bits, Days, Subject, San, Out, PasswordFile, PasswordEnv, PasswordStdin };

struct OptionInfo {
    OptionId id;
    std::string_view name;   // "--digest"
    std::string_view value;  // what the value is called in help ("CODE"); empty: the option takes none
    int group;               // options of one nonzero group exclude each other
    bool repeatable;         // otherwise given twice is a usage error
    std::string_view help;   // one paragraph; "{digests}" stands for the digest names
};

// Every subcommand also takes --help (and -h), which is not listed here.
inline constexpr OptionInfo kMakeCertificateOptions[] = {
    {OptionId::Digest, "--digest", "CODE", 0, false,
     "signing digest: {digests}, or their codes 0 to 7; any other whole number means sha256 (default sha256)"},
    {OptionId::Bits, "--bits", "N", 0, false, "RSA key size in bits (default 2048; the library takes 512 to 16384)"},
    {OptionId::Days, "--days", "N", 0, false, "certificate validity in days, -24855 to 24855 (default 365)"},
    {OptionId::Subject, "--subject", "NAME=VALUE", 0, true,
     "one subject entry, such as CN=example.org or O=Example; repeat for more, in order. The value is everything "
     "after the first \"=\", UTF-8. Default CN=localhost. An entry the library refuses ends the run with nothing "
     "written."},
    {OptionId::San, "--san", "NAME", 0, true,
     "an alternative name of the subject: DNS:host, IP:address (IPv4 or IPv6), email:address or URI:uri; repeat "
     "for more. A host name outside ASCII becomes its A-label (xn--...); the Windows build refuses it: give the "
     "A-label there"},
    {OptionId::Out, "--out", "DIR", 0, false,
     "write request.pem, certificate.pem, public-key.pem and private-key.pem (mode 0600) into DIR, created when "
     "missing; files already there are replaced"},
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
