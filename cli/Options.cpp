/*
 * Hands out, for a subcommand, the table of options it takes. Each table is a constant array
 * private to this file, and optionsOf is the way to reach it: it picks the array and returns a
 * view of it. The arrays live as long as the program, so the view can be held without copying. The
 * rows only describe options; they check no value themselves.
 */
#include "Options.h"

namespace pwcli {
namespace {

// Group 0 throughout, so no option here excludes another. Only --subject and --san may be
// repeated, and their order on the command line matters for the subject. Names in braces are marks
// to be filled in, so they must be spelled as the help code knows them.
constexpr OptionInfo kMakeCertificate[] = {
    {OptionId::Digest, "--digest", "CODE", 0, false,
     "signing digest: {digests}, or their codes 0 to {last digest code}; any other whole number means "
     "{default digest} (default {default digest})"},
    {OptionId::Bits, "--bits", "N", 0, false,
     "RSA key size in bits (default {default bits}; the library takes {min bits} to {max bits})"},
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

// Limits and defaults are plain text in these rows, not marks, so a changed limit has to be edited
// here by hand.
constexpr OptionInfo kMakeAuthority[] = {
    {OptionId::Digest, "--digest", "CODE", 0, false,
     "signing digest: {digests}, or their codes 0 to 7; any other whole number means sha256 (default sha256)"},
    {OptionId::Bits, "--bits", "N", 0, false, "RSA key size in bits (default 2048; the library takes 512 to 16384)"},
    {OptionId::Days, "--days", "N", 0, false,
     "validity in days, -24855 to 24855 (default 3650); it starts an hour before it is made"},
    {OptionId::Subject, "--subject", "NAME=VALUE", 0, true,
     "one subject entry, as for make-certificate; repeat for more, in order. Default CN=pellwick local "
     "authority and the time it is made, so that authorities made apart have names apart"},
    {OptionId::Out, "--out", "DIR", 0, false,
     "write authority.pem and authority-key.pem (mode 0600) into DIR, created when missing; files already there "
     "are replaced. Required"},
};

// The three password sources share group 1: --password-file together with --password-env is a
// conflict, while --out in group 0 goes with any of them. The empty value of --password-stdin says
// that it takes no argument.
constexpr OptionInfo kP12ToPem[] = {
    {OptionId::PasswordFile, "--password-file", "F", 1, false, "the first line of file F, without its line end"},
    {OptionId::PasswordEnv, "--password-env", "VAR", 1, false, "the value of environment variable VAR"},
    {OptionId::PasswordStdin, "--password-stdin", "", 1, false,
     "the first line of standard input, without its line end"},
    {OptionId::Out, "--out", "DIR", 0, false,
     "write certificate.pem and private-key.pem (mode 0600) into DIR, created when missing; files already there "
     "are replaced"},
};

}  // namespace

std::span<const OptionInfo> optionsOf(Subcommand about) {
    switch (about) {
        case Subcommand::MakeCertificate: return kMakeCertificate;
        case Subcommand::P12ToPem: return kP12ToPem;
        case Subcommand::MakeAuthority: return kMakeAuthority;
        case Subcommand::None: break;
    }
    // Reached for None: an empty view, over which a loop simply does nothing.
    return {};
}

}  // namespace pwcli
